// JSON helpers shared by every command: tolerant parsing and compact writing.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qy {

constexpr int kMaxJsonDepth = 128;

// The code unit written by the four hex digits at `at` (a JSON "\u" escape's), or nullopt.
std::optional<char32_t> hex4(std::string_view text, size_t at);

// Parses JSON text with nesting limited to kMaxJsonDepth; the error is the reader's message.
Result<json> parse_json(std::string_view text);

// The page's argument object, read once. A lone surrogate escape ("\ud83d" without its other half, as a
// cut emoji leaves in page text) reads as U+FFFD. Each member may nest kMaxJsonDepth levels below the
// object; one nested deeper is left out and its key listed in `too_deep`, so that only a command that takes
// it fails. Text that is not an object parses as what it is; the error is the reader's message.
struct ArgumentObject {
  json value;
  std::vector<std::string> too_deep;
};
Result<ArgumentObject> parse_argument_object(std::string_view text);

// True when arrays and objects in the text nest deeper than kMaxJsonDepth (what parse_json refuses).
bool exceeds_json_depth(std::string_view text);

// "nesting depth exceeds 128": how an argument nested deeper than the limit is refused.
std::string json_depth_text();

// Compact JSON text; invalid UTF-8 inside strings becomes U+FFFD instead of throwing.
std::string to_json_text(const json& value);
std::string to_json_text(const ojson& value);

// A JSON string literal (with quotes) of text that may hold invalid UTF-8.
std::string json_quote(std::string_view text);

// The reader's description of a value found where another was expected:
// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const json& value);

// "invalid type: <description>, expected <expected>"
std::string invalid_type(const json& found, std::string_view expected);

}  // namespace qy
