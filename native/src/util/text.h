// Text helpers: Unicode white space, UTF-8, ids and timestamps.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qy {

// Trims Unicode White_Space characters at both ends (or one end).
std::string_view trim_ws(std::string_view text);
std::string_view trim_ws_end(std::string_view text);
bool is_blank(std::string_view text);

// Describes the first invalid UTF-8 sequence, or nullopt when the text is valid.
std::optional<std::string> utf8_error(std::string_view bytes);
// Replaces each byte that does not begin a valid UTF-8 sequence with U+FFFD.
std::string utf8_sanitize(std::string_view bytes);

// Random UUID version 4, 36 lowercase characters.
std::string new_uuid_v4();

// Current UTC time as RFC 3339 with "+00:00"; fraction of 3, 6 or 9 digits only when needed.
std::string now_rfc3339();
std::string format_rfc3339(std::chrono::system_clock::time_point tp);
std::string format_rfc3339(int64_t seconds_since_epoch, uint32_t nanos);

}  // namespace qy
