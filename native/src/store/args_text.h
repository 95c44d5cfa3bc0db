// Reading the top-level members of a JSON object text without parsing their values.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy {

// The members of a top-level JSON object, each value as its raw text (the last of a repeated key wins).
// nullopt when the text is not an object this scanner can split (the caller then parses it whole).
std::optional<std::map<std::string, std::string_view>> split_top_level_members(std::string_view text);

// A JSON array of integers 0..255 read straight into bytes; nullopt for anything else (signs,
// fractions, exponents, other values), which the caller then reads the slow way for its exact error.
std::optional<std::vector<uint8_t>> parse_byte_array_fast(std::string_view text);

}  // namespace qy
