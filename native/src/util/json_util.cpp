#include "util/json_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace qy {
namespace {

// What the reader needs to know before parsing, in one pass: where nesting first goes deeper than a limit
// (the reader itself has none), and where a lone surrogate escape sits (the reader refuses those, which is
// right for a service's reply but not for page text).
struct TextScan {
  std::optional<std::string> nesting_error;
  std::vector<size_t> lone_surrogates;  // offsets of the four hex digits
};

TextScan scan_text(std::string_view text, int limit) {
  TextScan out;
  int depth = 0;
  bool in_string = false;
  size_t line = 1, column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (c == '\\') {
        if (i + 1 < text.size() && text[i + 1] == 'u') {
          if (auto unit = hex4(text, i + 2); unit && *unit >= 0xD800 && *unit < 0xE000) {
            const bool high = *unit < 0xDC00;
            auto low = high && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' ? hex4(text, i + 8)
                                                                                                 : std::nullopt;
            if (low && *low >= 0xDC00 && *low < 0xE000) {
              // A whole pair: both escapes are read as they are.
              i += 11;
              column += 11;
              continue;
            }
            out.lone_surrogates.push_back(i + 2);
          }
        }
        ++i;
        ++column;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit && !out.nesting_error)
        out.nesting_error =
            "recursion limit exceeded at line " + std::to_string(line) + " column " + std::to_string(column);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return out;
}

// The text with each lone surrogate escape read as U+FFFD (the escape of the same length, so the
// reader's line and column stay those of the text).
std::string_view without_lone_surrogates(std::string_view text, const TextScan& scan, std::string& storage) {
  if (scan.lone_surrogates.empty()) return text;
  storage.assign(text);
  for (size_t at : scan.lone_surrogates) storage.replace(at, 4, "fffd");
  return storage;
}

std::string reader_message(const json::exception& e) {
  std::string_view what = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag; keep its wording.
  if (!what.empty() && what.front() == '[') {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// The shortest text that reads back as the same double, in the reader's float notation.
std::string describe_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci: [-]d[.ddd]e[+-]XX
  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  const auto epos = sci.find('e');
  std::string digits = sci.substr(0, epos);
  const int exp10 = std::stoi(sci.substr(epos + 1));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const double mag = std::fabs(v);
  std::string out;
  if (mag >= 1e-5 && mag < 1e16) {
    const int point = exp10 + 1;  // digits before the decimal point
    if (point <= 0) {
      out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exp10);
  }
  return negative ? "-" + out : out;
}

std::string describe_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<char32_t> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  char32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return v;
}

bool exceeds_json_depth(std::string_view text) { return scan_text(text, kMaxJsonDepth).nesting_error.has_value(); }

std::string json_depth_text() { return "nesting depth exceeds " + std::to_string(kMaxJsonDepth); }

Result<json> parse_json(std::string_view text) {
  const TextScan scan = scan_text(text, kMaxJsonDepth);
  if (scan.nesting_error) return fail(*scan.nesting_error);
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return fail(reader_message(e));
  }
}

Result<ArgumentObject> parse_argument_object(std::string_view text) {
  // The object's own level does not count against its members' limit. JavaScript strings may hold half
  // of a surrogate pair (a cut emoji), which JSON.stringify writes as an escape: it reads as U+FFFD.
  const TextScan scan = scan_text(text, kMaxJsonDepth + 1);
  std::string storage;
  const std::string_view clean = without_lone_surrogates(text, scan, storage);
  ArgumentObject out;
  try {
    if (!scan.nesting_error) {
      out.value = json::parse(clean.begin(), clean.end());
      return out;
    }
    // Some member nests too deep: read the others, and build nothing below the limit's depth.
    using Event = json::parse_event_t;
    bool object = false;
    std::string key;
    auto keep = [&](int depth, Event event, json& parsed) {
      if (depth == 0 && event == Event::object_start) object = true;
      if (depth == 1 && event == Event::key && object) {
        key = parsed.get<std::string>();
        std::erase(out.too_deep, key);  // a later member of the same key wins
      }
      if ((event == Event::object_start || event == Event::array_start) && depth > kMaxJsonDepth) {
        if (object && (out.too_deep.empty() || out.too_deep.back() != key)) out.too_deep.push_back(key);
        return false;
      }
      return true;
    };
    out.value = json::parse(clean.begin(), clean.end(), keep);
    if (out.value.is_object())
      for (const auto& k : out.too_deep) out.value.erase(k);
    return out;
  } catch (const json::exception& e) {
    return fail(reader_message(e));
  }
}

std::string to_json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string to_json_text(const ojson& value) {
  return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string describe_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + describe_float(v.get<double>()) + "`";
    case json::value_t::string: return "string " + describe_string(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "bytes";
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace qy
