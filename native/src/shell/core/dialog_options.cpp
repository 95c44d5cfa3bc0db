/*
 * Turns the page's JSON for the open-file dialog into typed options, and the chosen paths back
 * into JSON. Parsing is all or nothing: the first failing check ends it with an error text that
 * begins with one shared prefix, and no half-filled options come back. Two small helpers read the
 * plain members and treat null like an absent one; the filters are walked by hand. Building a glob
 * from an extension stands apart from the JSON work.
 */
#include "shell/core/dialog_options.h"

#include <cctype>

#include "util/json_util.h"

namespace qy::shell {
namespace {

const std::string kPrefix = "invalid args `options` for command `plugin:dialog|open`: ";

// Absent and null give a success holding an empty optional, so a caller can tell "not given" from
// a wrong type, which is an error naming the key.
Result<std::optional<std::string>> optional_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(kPrefix + std::string(key) + ": " + invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

Result<bool> optional_bool(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  if (!it->is_boolean()) return fail(kPrefix + std::string(key) + ": " + invalid_type(*it, "a boolean"));
  return it->get<bool>();
}

}  // namespace

Result<DialogOptions> parse_dialog_options(const json& args) {
  DialogOptions out;
  // A body that is no object counts as one without options and gives the defaults; only an
  // `options` member of the wrong type is an error.
  if (!args.is_object()) return out;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return out;
  const json& o = *it;
  if (!o.is_object()) return fail(kPrefix + invalid_type(o, "a map"));
  auto multiple = optional_bool(o, "multiple");
  // Tests whether reading failed, not the flag: a flag read as false passes here and is taken out
  // with * below.
  if (!multiple) return fail(multiple.error());
  auto directory = optional_bool(o, "directory");
  if (!directory) return fail(directory.error());
  auto title = optional_string(o, "title");
  if (!title) return fail(title.error());
  auto default_path = optional_string(o, "defaultPath");
  if (!default_path) return fail(default_path.error());
  out.multiple = *multiple;
  out.directory = *directory;
  out.title = *title;
  out.default_path = *default_path;
  auto f = o.find("filters");
  if (f != o.end() && !f->is_null()) {
    if (!f->is_array()) return fail(kPrefix + "filters: " + invalid_type(*f, "a sequence"));
    for (const auto& entry : *f) {
      if (!entry.is_object()) return fail(kPrefix + "filters: " + invalid_type(entry, "a map"));
      DialogFilter filter;
      // The name is lenient, staying empty when absent or not a string, while the extensions must
      // be an array, though it may be empty.
      auto name = entry.find("name");
      if (name != entry.end() && name->is_string()) filter.name = name->get<std::string>();
      auto exts = entry.find("extensions");
      if (exts == entry.end() || !exts->is_array())
        return fail(kPrefix + "filters: missing field `extensions`");
      for (const auto& e : *exts) {
        if (!e.is_string()) return fail(kPrefix + "filters: " + invalid_type(e, "a string"));
        filter.extensions.push_back(e.get<std::string>());
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

json dialog_answer(const std::vector<std::string>& paths, bool multiple) {
  // Must come first: front() needs an element, and with `multiple` set an empty choice would
  // otherwise become [] instead of null.
  if (paths.empty()) return nullptr;
  if (multiple) return paths;
  return paths.front();
}

std::string extension_glob(const std::string& extension) {
  if (extension == "*") return "*";
  std::string out = "*.";
  // Unsigned, because isalpha, tolower and toupper are undefined for negative values, which plain
  // char can give for non-ASCII bytes.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Brackets make a pattern character literal, so "c*" gives "*.[cC][*]"; digits and the rest
      // pass unchanged, so "mp4" gives "*.[mM][pP]4".
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace qy::shell
