// Writes result records as compact JSON text with their keys in the order the record declares them.
// Keys are fixed ASCII names; values are escaped as the compact writer does.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "store/fast_json.h"

namespace qy {

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

  ObjectWriter& text(std::string_view key, std::string_view value) {
    name(key);
    append_json_string(out_, value);
    return *this;
  }
  ObjectWriter& optional_text(std::string_view key, const std::optional<std::string_view>& value) {
    name(key);
    if (value) {
      append_json_string(out_, *value);
    } else {
      out_ += "null";
    }
    return *this;
  }
  ObjectWriter& boolean(std::string_view key, bool value) {
    name(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  // A value that is already compact JSON text.
  ObjectWriter& raw(std::string_view key, std::string_view json_text) {
    name(key);
    out_ += json_text;
    return *this;
  }
  // Writes the key alone; the caller appends the value's JSON text next.
  ObjectWriter& key(std::string_view key) {
    name(key);
    return *this;
  }
  void close() { out_.push_back('}'); }

 private:
  void name(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_ += key;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
};

inline std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace qy
