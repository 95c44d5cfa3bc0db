// The eleven provider kinds, their labels and default base addresses. Touches no shared state.
#pragma once
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "util/result.h"

namespace qy {

// Trims Unicode white space and matches one of the eleven ids byte for byte; else
// "Unknown provider kind '<trimmed>'. Use: openai, openrouter, ...".
Result<std::string> normalize_provider_kind(std::string_view kind);

// The default base address of a kind (the host a setting, the path fixed); other texts give openai's.
std::string default_base_url(std::string_view kind);

// "SELECT provider_kind FROM providers WHERE id = ?1": the stored kind, "Provider not found", or the
// database error text. The caller holds the database lock.
Result<std::string> lookup_provider_kind(sqlite3* db, const std::string& provider_id);

}  // namespace qy
