// The Gemini generateContent request.
#pragma once
#include <string>
#include <vector>

#include "providers/common.h"

namespace qy {

// {"role": "model" for "assistant" else "user", "parts": [{"text": string content or ""}]}
json gemini_content_entry(const json& message);

// "models/" + id unless the id already begins with it.
std::string gemini_model_path(const std::string& model_id);

// POST <gemini base>/<model path>:generateContent?key=<encoded key>; fails only for a model id whose
// path would leave the model ("." or ".." segments).
Result<ProviderRequest> gemini_chat_request(const std::string& model_id, const std::string& api_key,
                                            const std::vector<json>& messages, const json& parameters);

}  // namespace qy
