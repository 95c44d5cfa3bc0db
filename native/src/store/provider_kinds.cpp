#include "store/provider_kinds.h"

#include <array>

#include "store/commands.h"
#include "store/sqlite.h"
#include "util/settings.h"
#include "util/text.h"

namespace qy {

namespace {

struct KindEntry {
  const char* id;
  const char* label;
};

constexpr std::array<KindEntry, 11> kKinds = {{
    {"openai", "OpenAI"},
    {"anthropic", "Anthropic"},
    {"google", "Google (Gemini)"},
    {"openrouter", "OpenRouter"},
    {"xai", "xAI (Grok)"},
    {"deepseek", "DeepSeek"},
    {"mistral", "Mistral AI"},
    {"cohere", "Cohere"},
    {"groq", "Groq"},
    {"perplexity", "Perplexity (Sonar)"},
    {"fal", "fal.ai"},
}};

}  // namespace

Result<std::string> normalize_provider_kind(std::string_view kind) {
  std::string_view trimmed = trim_ws(kind);
  for (const auto& k : kKinds) {
    if (trimmed == k.id) return std::string(k.id);
  }
  return fail("Unknown provider kind '" + std::string(trimmed) +
              "'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, mistral, cohere, groq, perplexity.");
}

std::string default_base_url(std::string_view kind) {
  if (kind == "openrouter") return origin_setting("QUILLORY_OPENROUTER_ORIGIN", "https://openrouter.ai") + "/api/v1";
  if (kind == "xai") return origin_setting("QUILLORY_XAI_ORIGIN", "https://api.x.ai") + "/v1";
  if (kind == "deepseek") return origin_setting("QUILLORY_DEEPSEEK_ORIGIN", "https://api.deepseek.com") + "/v1";
  if (kind == "mistral") return origin_setting("QUILLORY_MISTRAL_ORIGIN", "https://api.mistral.ai") + "/v1";
  if (kind == "groq") return origin_setting("QUILLORY_GROQ_ORIGIN", "https://api.groq.com") + "/openai/v1";
  if (kind == "perplexity") return origin_setting("QUILLORY_PERPLEXITY_ORIGIN", "https://api.perplexity.ai");
  return origin_setting("QUILLORY_OPENAI_ORIGIN", "https://api.openai.com") + "/v1";
}

Result<std::string> lookup_provider_kind(sqlite3* db, const std::string& provider_id) {
  auto st = Statement::bound(db, "SELECT provider_kind FROM providers WHERE id = ?1", provider_id);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Provider not found");
  auto kind = st->text(0);
  if (!kind) return fail(kind.error());
  return std::string(*kind);
}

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
