// The fal.ai kind: the model run (the prompt, the run body with its media inputs, the run address), the
// answer text and the raw reply, and the paged catalogue walk with categories and capabilities.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "providers/chat.h"
#include "providers/common.h"
#include "providers/list_models.h"

namespace qy {

// The user texts joined with "\n\n"; without any, the last message's string content; else "".
std::string fal_prompt(const std::vector<json>& messages);

// The run body: the members of parameters.input, then the other parameters (none of the
// reasoning-effort forms), nested inputs flattened, the edit inputs applied, and "prompt".
json fal_run_body(const json& parameters, const std::string& model_id, const std::string& prompt);

// For edit and image-to-image models: "images" and "image" move into "image_urls".
void apply_fal_edit_inputs(json& body, const std::string& model_id);

// The model id trimmed, without leading "/".
std::string fal_model_path(const std::string& model_id);

// POST <fal run base>/<model path> with "Key <key>"; fails with "Prompt is empty." or for a model id
// whose path would leave the model ("." or ".." segments).
Result<ProviderRequest> fal_run_request(const std::string& model_id, const std::string& api_key,
                                        const std::vector<json>& messages, const json& parameters);

// The result of a run's reply: "fal request failed (<status>): <body>", "Invalid JSON: <reader's
// message>", or the answer with the reply text as received (invalid UTF-8 as U+FFFD).
Result<ChatInvokeOutput> fal_result_from_response(Result<net::HttpResponse> response, AnswerText answer_text);

// The texts, media addresses and output lists of the reply's "data", "output" or "result" (else the
// whole reply), sorted and without repeats; with none, the whole reply as indented JSON.
std::string fal_answer_text(const json& reply);

// The walk of the answer text: texts, media addresses and output lists, at most 12 levels deep.
void collect_fal_texts(const json& value, std::vector<std::string>& lines, int depth);

// The category trimmed and lower-cased, looked up in the fixed table.
ModelCapabilities capabilities_for_category(std::string_view category);
// The first present of endpoint_id, endpointId, model_id, modelId, id: its string trimmed, else "".
std::string model_id_of_entry(const json& entry);

// One page of the catalogue: its entries, and the cursor of the next page when there is one.
struct FalModelsPage {
  std::vector<ModelInfo> models;
  bool has_more = false;
  std::optional<std::string> next_cursor;
};
FalModelsPage fal_models_page(const json& reply);

// The address of a catalogue page (the first page without a cursor).
std::string fal_models_url(const std::optional<std::string>& cursor);

}  // namespace qy
