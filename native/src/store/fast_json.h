// Fast paths for the list commands, which move whole tables of stored JSON and text to the page: UTF-8
// checking, JSON string writing and a check that stored JSON text is already exactly what the compact
// writer would produce (so it can be handed on verbatim instead of parsed and written again).
// Pure functions; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qy {

// True when the bytes are valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool utf8_valid(std::string_view bytes);

// Appends the JSON string literal of `text` exactly as the compact writer writes it (invalid UTF-8
// becomes U+FFFD, as json_quote does).
void append_json_string(std::string& out, std::string_view text);

// True when `text` is JSON written exactly as to_json_text writes the value it holds (compact, object
// keys strictly ascending, the writer's escapes and number forms) and nests fewer than 128 levels.
// False means "not known to be so": the caller parses and writes it instead.
bool is_canonical_json(std::string_view text);

// Appends "[137,80,78,71]" for the bytes; "[]" for none.
void append_byte_array(std::string& out, const uint8_t* data, size_t size);

}  // namespace qy
