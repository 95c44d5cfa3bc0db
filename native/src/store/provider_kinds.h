// The catalogue of the eleven provider kinds: their ids, labels and the order of each list. What each
// kind sends and reads is the providers layer's (providers/kind_table.h). Touches no shared state.
#pragma once
#include <string>
#include <string_view>

#include "util/result.h"

namespace qy {

// Trims Unicode white space and matches one of the eleven ids byte for byte; else
// unknown_provider_kind_text of the trimmed text.
Result<std::string> normalize_provider_kind(std::string_view kind);

// "Unknown provider kind '<kind>'. Use: openai, openrouter, ...".
std::string unknown_provider_kind_text(std::string_view kind);

}  // namespace qy
