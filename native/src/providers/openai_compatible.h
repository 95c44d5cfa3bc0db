// The OpenAI-compatible kinds (openai, openrouter, xai, deepseek, mistral, groq, perplexity): one request
// form, one answer-text rule and one model-entry rule, each kind with its own base address.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "providers/common.h"
#include "providers/list_models.h"

namespace qy {

// The default base address of a kind (the host a setting, the path fixed); other texts give openai's.
std::string default_base_url(std::string_view kind);

// POST <default base of the kind, trimmed>/chat/completions with a Bearer key; every parameter but
// "model", "messages" and fal.ai's "input" is passed on under its own name, of the reasoning-effort
// forms only `reasoning_effort` (and, for openrouter, the `reasoning` object), the seed to mistral as
// `random_seed`.
ProviderRequest openai_chat_request(std::string_view kind, const std::string& model_id,
                                    const std::string& api_key, const std::vector<json>& messages,
                                    const json& parameters);

// The first choice's message content (a string, else the joined texts of its parts), else the first
// choice's "text", else "".
std::string openai_reply_text(const json& reply);

// The entries of "data" with a non-empty string "id"; the name is "name" when it is a string.
std::vector<ModelInfo> openai_models(const json& reply);

// Perplexity has no list request: its five models are built in.
std::vector<ModelInfo> perplexity_models();

}  // namespace qy
