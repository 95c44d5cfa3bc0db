// The Gemini kind ("google"): the generateContent request, its answer text and its model entries.
#pragma once
#include <string>
#include <vector>

#include "providers/common.h"
#include "providers/list_models.h"

namespace qy {

// {"role": "model" for "assistant" else "user", "parts": [{"text": string content or ""}]}
json gemini_content_entry(const json& message);

// "models/" + id unless the id already begins with it.
std::string gemini_model_path(const std::string& model_id);

// POST <gemini base>/<model path>:generateContent?key=<encoded key>; fails only for a model id whose
// path would leave the model ("." or ".." segments).
Result<ProviderRequest> gemini_chat_request(const std::string& model_id, const std::string& api_key,
                                            const std::vector<json>& messages, const json& parameters);

// The "text" strings of the first candidate's content parts, joined with "\n".
std::string gemini_reply_text(const json& reply);

// The entries of "models" whose "name" is "models/<id>" (every leading "models/" removed, the rest not
// empty); the name is "displayName" when it is a string, else the id.
std::vector<ModelInfo> gemini_models(const json& reply);

}  // namespace qy
