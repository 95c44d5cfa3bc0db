#include "util/settings.h"

#include <cstdlib>

namespace qy {

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

}  // namespace qy
