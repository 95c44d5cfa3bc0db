// The OpenAI-compatible chat completion (openai, openrouter, xai, deepseek, mistral, groq, perplexity).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "providers/common.h"

namespace qy {

// POST <default base of the kind, trimmed>/chat/completions with a Bearer key; every parameter but
// "model" and "messages" is passed on under its own name.
ProviderRequest openai_chat_request(std::string_view kind, const std::string& model_id,
                                    const std::string& api_key, const std::vector<json>& messages,
                                    const json& parameters);

}  // namespace qy
