#include <cstdlib>
#include <string>

#include "store/data_dir.h"

namespace qy {

Result<std::string> app_data_dir() {
  // Looked up afresh on every call, so tests (and a changed environment) take effect at once.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/quillory-desktop";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/quillory-desktop";
  return fail("Could not resolve local data directory");
}

}  // namespace qy
