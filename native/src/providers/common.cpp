/*
 * Holds the text, parameter and JSON lookup helpers from which the provider kinds build requests
 * and read replies. The lookups answer null or an empty list for an unexpected shape, so callers
 * can chain them without checking types first. Nothing here keeps state between calls.
 */
#include "providers/common.h"

#include <algorithm>

#include "util/text.h"

namespace qy {
namespace {

const char kHex[] = "0123456789ABCDEF";

// Takes an unsigned char because a negative value would index outside the digit table; the byte
// 0xE9 gives "%E9".
void append_encoded(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string trim_base_url(std::string_view text) {
  auto t = trim_ws(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

// Written here: curl_easy_escape gives the same bytes at three to five times the cost (a handle-less
// call, a malloc and a copy per text) and g_uri_escape_string stops at a NUL (bench_text).
std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      append_encoded(out, c);
    }
  }
  return out;
}

void copy_request_parameters(json& body, const json& parameters, std::initializer_list<std::string_view> skip,
                             const ParameterForms& reads) {
  if (!parameters.is_object()) return;
  for (const auto& [key, value] : parameters.items()) {
    // The skip list is tested first, so a skipped key is dropped before the rules below can rename
    // or trim it.
    if (std::find(skip.begin(), skip.end(), std::string_view(key)) != skip.end()) continue;
    if (key == "reasoningEffort") continue;
    if (key == "reasoning_effort" && reads.effort == EffortForms::none) continue;
    if (key == "reasoning" && reads.effort != EffortForms::flat_and_object && value.is_object() &&
        value.contains("effort")) {
      // Works on a copy since `parameters` is const: {"effort": "high", "summary": "auto"} travels
      // as {"summary": "auto"}, and {"effort": "high"} alone adds nothing.
      json rest = value;
      rest.erase("effort");
      if (!rest.empty()) body[key] = std::move(rest);
      continue;
    }
    if (key == "input" && !reads.input) continue;
    // For a kind whose name is "random_seed", {"seed": 7} becomes {"random_seed": 7}; if the user
    // typed "random_seed" too, that one is copied in its own turn and the 7 is dropped.
    if (key == "seed" && reads.seed != "seed") {
      if (!parameters.contains(reads.seed)) body[std::string(reads.seed)] = value;
      continue;
    }
    body[key] = value;
  }
}

Result<std::string> safe_model_path(std::string_view path, std::string_view model_id) {
  std::string out;
  out.reserve(path.size());
  size_t segment_start = 0;
  // Runs one step past the end so that the last segment is checked too: "a/.." is refused just
  // like "a/../b", while "a/..b" passes.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const auto segment = path.substr(segment_start, i - segment_start);
      if (segment == "." || segment == "..") return fail("Invalid model id '" + std::string(model_id) + "'.");
      segment_start = i + 1;
    }
  }
  for (unsigned char c : path) {
    // "/" stays as it is, so the path keeps its segments. Encoding "%" means that an id with "%2e"
    // is sent as "%252e" and keeps its literal meaning.
    if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '%') {
      append_encoded(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The result points into `value`, so it is valid only while that document lives unchanged. A
// member holding JSON null is still found and gives a non-null pointer.
const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const std::string* string_member(const json& value, std::string_view key) {
  const json* m = member(value, key);
  return m ? m->get_ptr<const std::string*>() : nullptr;
}

std::vector<std::string> part_texts(const json& parts, bool typed) {
  std::vector<std::string> out;
  if (!parts.is_array()) return out;
  for (const auto& part : parts) {
    if (typed) {
      const std::string* type = string_member(part, "type");
      if (!type || *type != "text") continue;
    }
    // Parts without a string "text" are passed over and leave no empty entry, so join_texts adds
    // no stray separator for them.
    if (const std::string* text = string_member(part, "text")) out.push_back(*text);
  }
  return out;
}

std::string join_texts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += separator;
    out += texts[i];
  }
  return out;
}

const json* first_element(const json* array) {
  return array && array->is_array() && !array->empty() ? &(*array)[0] : nullptr;
}

}  // namespace qy
