// libFuzzer target over the open-file dialog's options as the page sends them (the call's JSON text):
// options are read or refused with the reader's text, never a crash; and each extension's pattern
// matches a file name with that extension in any letter case, and not the bare extension.
#include <fnmatch.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/core/dialog_options.h"
#include "util/json_util.h"
#include "util/text.h"

namespace {

// Extensions as users name them: letters, digits and the marks that have no meaning in a pattern.
bool plain_extension(const std::string& e) {
  if (e.empty()) return false;
  for (unsigned char c : e)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != '+') return false;
  return true;
}

std::string with_case(std::string text, bool upper) {
  for (auto& c : text)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto args = qy::parse_json(text);
  if (!args) return 0;
  auto options = qy::shell::parse_dialog_options(*args);
  if (!options) {
    if (!options.error().starts_with("invalid args `options` for command `plugin:dialog|open`: "))
      std::abort();
    if (!qy::parse_json(qy::json_quote(options.error()))) std::abort();
    return 0;
  }
  (void)qy::to_json_text(qy::shell::dialog_answer({"/a"}, options->multiple));
  for (const auto& filter : options->filters) {
    for (const auto& ext : filter.extensions) {
      const std::string glob = qy::shell::extension_glob(ext);
      if (!plain_extension(ext)) continue;
      for (bool upper : {false, true}) {
        const std::string name = "file." + with_case(ext, upper);
        if (fnmatch(glob.c_str(), name.c_str(), 0) != 0) std::abort();
      }
      if (fnmatch(glob.c_str(), ext.c_str(), 0) == 0) std::abort();
    }
  }
  return 0;
}
