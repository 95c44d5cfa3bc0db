// Model listing: one GET per kind, a paged catalogue walk for fal.ai, a built-in list for Perplexity.
// The entry rules are pure functions of the reply; the walk runs on runtime tasks.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "util/result.h"

namespace qy {

struct ModelCapabilities {
  std::string modality;  // "text", "image", "video", "audio", "other" or "unknown"
  bool output_text = false;
  bool output_image = false;
  bool output_video = false;
  bool output_audio = false;
  bool accepts_file_input = false;
  bool accepts_image_input = false;
  bool streaming_capable = false;
  bool operator==(const ModelCapabilities&) const = default;
};

struct ModelInfo {
  std::string id;
  std::string name;
  std::optional<std::string> category;            // fal.ai only
  std::optional<ModelCapabilities> capabilities;  // present exactly when category is
  bool operator==(const ModelInfo&) const = default;
};

ojson model_capabilities_to_json(const ModelCapabilities& caps);
ojson model_info_to_json(const ModelInfo& info);
// The compact JSON list.
std::string model_list_to_json(const std::vector<ModelInfo>& models);

// The category trimmed and lower-cased, looked up in the fixed table.
ModelCapabilities capabilities_for_category(std::string_view category);
// The first present of endpoint_id, endpointId, model_id, modelId, id: its string trimmed, else "".
std::string model_id_of_entry(const json& entry);
std::vector<ModelInfo> perplexity_models();

// The models of one list reply of a kind (not fal, not perplexity): the list member and entry rules.
std::vector<ModelInfo> models_from_reply(std::string_view kind, const json& reply);

// One page of the fal.ai catalogue: its entries, and the cursor of the next page when there is one.
struct FalModelsPage {
  std::vector<ModelInfo> models;
  bool has_more = false;
  std::optional<std::string> next_cursor;
};
FalModelsPage fal_models_page(const json& reply);

// The address of fal.ai catalogue page (first page without a cursor).
std::string fal_models_url(const std::optional<std::string>& cursor);

// Lists the models of a kind with its key; `done` runs exactly once (on this thread for failures found
// before sending and for Perplexity, else on a runtime task).
void fetch_provider_models(net::HttpClient& client, const std::string& provider_kind,
                           const std::optional<std::string>& api_key,
                           std::function<void(Result<std::vector<ModelInfo>>)> done);

}  // namespace qy
