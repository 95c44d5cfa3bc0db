// Model listing: the model record and its JSON form, the listing GET shared by the kinds, and the command.
// Each kind's entry rule and way of listing (one GET, fal.ai's paged walk, Perplexity's built-in list) is
// in its own file.
#pragma once
#include <functional>
#include <memory>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The models of one parsed list reply (the kind's entry rule), and where a listing's answer goes.
using ReadModels = std::vector<ModelInfo> (*)(const json& reply);
using ModelsDone = std::function<void(Result<std::vector<ModelInfo>>)>;

// The list member of a reply, or null when it is missing or not an array.
const json* list_member(const json& reply, std::string_view key);

// The entries of the reply's "data" list that have a non-empty text "id". The name is the first of
// `name_keys` the entry has, when that is a text, else the id.
std::vector<ModelInfo> data_list_models(const json& reply, std::initializer_list<std::string_view> name_keys);

// A listing GET that keeps the status when its body breaks off.
net::HttpRequest models_get_request(std::string url, std::vector<std::pair<std::string, std::string>> headers);

// The status, body and JSON checks of a listing reply: "<failure_prefix> (<status>): <body>", the body
// failure, or the client's decoding error.
Result<json> read_list_reply(Result<net::HttpResponse> response, std::string_view failure_prefix);

// One GET whose success reply `read` turns into the models; failures "models request failed (...)".
// `done` runs exactly once, on a runtime task.
void list_models_by_get(net::HttpClient& client, net::HttpRequest request, ReadModels read, ModelsDone done);

// Lists the models of a kind with its key; `done` runs exactly once (on this thread for failures found
// before sending and for Perplexity, else on a runtime task).
void fetch_provider_models(net::HttpClient& client, const std::string& provider_kind,
                           const std::optional<std::string>& api_key, ModelsDone done);

}  // namespace qy
