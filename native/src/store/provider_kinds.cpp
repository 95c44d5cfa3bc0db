/*
 * Checks provider kind ids and lists them for the caller, all from the one table kKinds. The
 * table's order is the order of provider_kinds_list, while hint_place gives the separate order of
 * the error text. Both texts are built once, on first use, and then reused.
 */
#include "store/provider_kinds.h"

#include <array>
#include <iterator>

#include "store/commands.h"
#include "util/text.h"

namespace qy {

namespace {

struct KindEntry {
  const char* id;
  const char* label;
  int hint_place;  // its place in the list of the unknown-kind text, which keeps an older order
};

// A new kind is one more line here (at the end, with the next hint place) and its row in the providers
// layer.
constexpr KindEntry kKinds[] = {
    {"openai", "OpenAI", 0},
    {"anthropic", "Anthropic", 2},
    {"google", "Google (Gemini)", 3},
    {"openrouter", "OpenRouter", 1},
    {"xai", "xAI (Grok)", 5},
    {"deepseek", "DeepSeek", 6},
    {"mistral", "Mistral AI", 7},
    {"cohere", "Cohere", 8},
    {"groq", "Groq", 9},
    {"perplexity", "Perplexity (Sonar)", 10},
    {"fal", "fal.ai", 4},
};
constexpr size_t kKindCount = std::size(kKinds);

// There are as many places as entries, so one use of each place also rules out values below 0 or
// past the end. unknown_provider_kind_text relies on this when it uses hint_place as an array
// index: openrouter, fourth in the table with place 1, comes second in the hint.
constexpr bool hint_places_are_each_used_once() {
  for (size_t place = 0; place < kKindCount; ++place) {
    int uses = 0;
    for (const auto& k : kKinds) uses += k.hint_place == static_cast<int>(place) ? 1 : 0;
    if (uses != 1) return false;
  }
  return true;
}
static_assert(hint_places_are_each_used_once(), "every hint place from 0 up is used exactly once");

}  // namespace

std::string unknown_provider_kind_text(std::string_view kind) {
  static const std::string hint = [] {
    std::array<const char*, kKindCount> ids{};
    for (const auto& k : kKinds) ids[static_cast<size_t>(k.hint_place)] = k.id;
    std::string out;
    for (const char* id : ids) out += std::string(out.empty() ? "" : ", ") + id;
    return out;
  }();
  return "Unknown provider kind '" + std::string(kind) + "'. Use: " + hint + ".";
}

Result<std::string> normalize_provider_kind(std::string_view kind) {
  std::string_view trimmed = trim_ws(kind);
  for (const auto& k : kKinds) {
    if (trimmed == k.id) return std::string(k.id);
  }
  return fail(unknown_provider_kind_text(trimmed));
}

// Ids and labels go into the JSON unescaped, so a table entry must not contain a quote, backslash
// or control character.
Result<JsonText> provider_kinds_list() {
  static const std::string text = [] {
    std::string out = "[";
    for (const auto& k : kKinds) {
      if (out.size() > 1) out += ',';
      out += std::string("{\"id\":\"") + k.id + "\",\"label\":\"" + k.label + "\"}";
    }
    return out + "]";
  }();
  return text;
}

void register_provider_kind_rows(CommandRegistry& r) {
  r.sync("provider_kinds_list", provider_kinds_list);
}

}  // namespace qy
