/*
 * Looks up a setting in the environment with a built-in fallback; the origin variant trims slashes
 * from whichever value was chosen.
 */
#include "util/settings.h"

#include <cstdlib>

namespace qy {

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

std::string origin_setting(const char* name, const char* fallback) {
  std::string origin = setting(name, fallback);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

}  // namespace qy
