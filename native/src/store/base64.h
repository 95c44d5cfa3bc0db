// Base64 with the standard alphabet and "=" padding. Decoding is strict: padding present and canonical,
// no character outside the alphabet (blanks and line breaks included). Pure functions; any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qy {

std::string base64_encode(const uint8_t* data, size_t size);

// The bytes, or a description of the first fault ("invalid byte 32 at offset 4", ...).
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace qy
