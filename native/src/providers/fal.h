// The fal.ai model run: the prompt, the run body with its media inputs, and the run address.
#pragma once
#include <string>
#include <vector>

#include "providers/common.h"

namespace qy {

// The user texts joined with "\n\n"; without any, the last message's string content; else "".
std::string fal_prompt(const std::vector<json>& messages);

// The run body: the members of parameters.input, then the other parameters, nested inputs flattened,
// the edit inputs applied, and "prompt".
json fal_run_body(const json& parameters, const std::string& model_id, const std::string& prompt);

// For edit and image-to-image models: "images" and "image" move into "image_urls".
void apply_fal_edit_inputs(json& body, const std::string& model_id);

// The model id trimmed, without leading "/".
std::string fal_model_path(const std::string& model_id);

// POST <fal run base>/<model path> with "Key <key>"; fails with "Prompt is empty." or for a model id
// whose path would leave the model ("." or ".." segments).
Result<ProviderRequest> fal_run_request(const std::string& model_id, const std::string& api_key,
                                        const std::vector<json>& messages, const json& parameters);

}  // namespace qy
