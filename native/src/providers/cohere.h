// The Cohere v2 chat request.
#pragma once
#include <string>
#include <vector>

#include "providers/common.h"

namespace qy {

// POST <cohere chat base>/chat with a Bearer key; "top_p"/"topP" travel as "p", the rest under their
// own names.
ProviderRequest cohere_chat_request(const std::string& model_id, const std::string& api_key,
                                    const std::vector<json>& messages, const json& parameters);

}  // namespace qy
