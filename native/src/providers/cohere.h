// The Cohere kind: the v2 chat request, its answer text and its model entries (listed over v1).
#pragma once
#include <string>
#include <vector>

#include "providers/common.h"
#include "providers/list_models.h"

namespace qy {

// POST <cohere chat base>/chat with a Bearer key; "top_p"/"topP" travel as "p", the rest under their
// own names but the reasoning-effort forms and fal.ai's "input", which it does not read.
ProviderRequest cohere_chat_request(const std::string& model_id, const std::string& api_key,
                                    const std::vector<json>& messages, const json& parameters);

// The texts of the message's content parts of type "text", joined with nothing between them.
std::string cohere_reply_text(const json& reply);

// The entries of "models" with a non-empty string "name" (id and name), only chat models when an entry
// names its endpoints in an array.
std::vector<ModelInfo> cohere_models(const json& reply);

}  // namespace qy
