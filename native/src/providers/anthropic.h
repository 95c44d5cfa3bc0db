// The Anthropic kind: the messages request, its answer text and its model entries.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "providers/common.h"
#include "providers/list_models.h"

namespace qy {

struct AnthropicMessages {
  json messages = json::array();
  std::optional<std::string> system;  // the system texts joined with "\n\n", when there was one
};

// System messages move into the system text; every other role becomes "user" but "assistant".
AnthropicMessages anthropic_messages(const std::vector<json>& messages);

// "max_tokens", else "maxTokens" (only when "max_tokens" is absent), as an unsigned integer; 4096 when
// absent or not a number.
uint64_t anthropic_max_tokens(const json& parameters);

// POST <anthropic base>/messages with x-api-key and anthropic-version.
ProviderRequest anthropic_chat_request(const std::string& model_id, const std::string& api_key,
                                       const std::vector<json>& messages, const json& parameters);

// The texts of the "content" parts of type "text", joined with "\n".
std::string anthropic_reply_text(const json& reply);

// The entries of "data" with a non-empty string "id"; the name is the first present of "display_name"
// and "name" when it is a string, else the id.
std::vector<ModelInfo> anthropic_models(const json& reply);

}  // namespace qy
