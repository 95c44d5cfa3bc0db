// The open-file dialog's options as the page sends them, and the shape of its answer.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace qy::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct DialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// `args` is the call's body: { options: { multiple, directory, filters: [{ name, extensions }], title,
// defaultPath } }; every member is optional.
Result<DialogOptions> parse_dialog_options(const json& args);

// null when nothing was chosen, else the first path, or the list of paths when `multiple` is set.
json dialog_answer(const std::vector<std::string>& paths, bool multiple);

// A case-insensitive glob for one extension: "png" -> "*.[pP][nN][gG]".
std::string extension_glob(const std::string& extension);

}  // namespace qy::shell
