#include "store/args_text.h"

#include <nlohmann/json.hpp>

namespace qy {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_ws(std::string_view s, size_t& i) {
  while (i < s.size() && is_ws(s[i])) ++i;
}

// Skips a string token starting at s[i] == '"'; false when it does not end.
bool skip_string(std::string_view s, size_t& i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

// Skips one value of any kind; false on malformed text.
bool skip_value(std::string_view s, size_t& i) {
  skip_ws(s, i);
  if (i >= s.size()) return false;
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        if (!skip_string(s, i)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++i;
          return true;
        }
      }
      ++i;
    }
    return false;
  }
  const size_t start = i;
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_ws(s[i])) ++i;
  return i > start;
}

}  // namespace

std::optional<std::map<std::string, std::string_view>> split_top_level_members(std::string_view s) {
  size_t i = 0;
  skip_ws(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  std::map<std::string, std::string_view> out;
  skip_ws(s, i);
  if (i < s.size() && s[i] == '}') {
    ++i;
  } else {
    for (;;) {
      skip_ws(s, i);
      if (i >= s.size() || s[i] != '"') return std::nullopt;
      const size_t key_start = i;
      if (!skip_string(s, i)) return std::nullopt;
      std::string key;
      try {
        key = nlohmann::json::parse(s.substr(key_start, i - key_start)).get<std::string>();
      } catch (...) {
        return std::nullopt;
      }
      skip_ws(s, i);
      if (i >= s.size() || s[i] != ':') return std::nullopt;
      ++i;
      skip_ws(s, i);
      const size_t value_start = i;
      if (!skip_value(s, i)) return std::nullopt;
      out[std::move(key)] = s.substr(value_start, i - value_start);
      skip_ws(s, i);
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == '}') {
        ++i;
        break;
      }
      return std::nullopt;
    }
  }
  skip_ws(s, i);
  if (i != s.size()) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> parse_byte_array_fast(std::string_view s) {
  size_t i = 0;
  skip_ws(s, i);
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  ++i;
  std::vector<uint8_t> out;
  // Each element takes at least two characters ("1,").
  out.reserve(s.size() / 2);
  skip_ws(s, i);
  if (i < s.size() && s[i] == ']') return out;
  for (;;) {
    skip_ws(s, i);
    const size_t start = i;
    unsigned value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) value = value * 10 + (s[i++] - '0');
    const size_t digits = i - start;
    // No digits, a leading zero, more than three digits or out of range: let the slow path speak.
    if (digits == 0 || digits > 3 || (digits > 1 && s[start] == '0') || value > 255) return std::nullopt;
    out.push_back(static_cast<uint8_t>(value));
    skip_ws(s, i);
    if (i >= s.size()) return std::nullopt;
    if (s[i] == ',') {
      ++i;
      continue;
    }
    if (s[i] == ']') return out;
    return std::nullopt;
  }
}

}  // namespace qy
