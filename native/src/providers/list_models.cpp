#include "providers/list_models.h"

#include "providers/commands.h"
#include "providers/common.h"
#include "store/keys.h"
#include "store/provider_kinds.h"
#include "store/sqlite.h"
#include "util/json_util.h"
#include "util/text.h"

namespace qy {
namespace {

constexpr int kFalMaxPages = 10;

bool is_success(long status) { return status >= 200 && status <= 299; }

std::vector<ModelInfo> openai_models(const json& list) {
  std::vector<ModelInfo> out;
  for (const auto& entry : list) {
    const std::string* id = string_member(entry, "id");
    if (!id || id->empty()) continue;
    const std::string* name = string_member(entry, "name");
    out.push_back({*id, name ? *name : *id, {}, {}});
  }
  return out;
}

std::vector<ModelInfo> anthropic_models(const json& list) {
  std::vector<ModelInfo> out;
  for (const auto& entry : list) {
    const std::string* id = string_member(entry, "id");
    if (!id || id->empty()) continue;
    const json* name = member(entry, "display_name");
    if (!name) name = member(entry, "name");
    out.push_back({*id, name && name->is_string() ? name->get<std::string>() : *id, {}, {}});
  }
  return out;
}

std::vector<ModelInfo> gemini_models(const json& list) {
  std::vector<ModelInfo> out;
  for (const auto& entry : list) {
    const std::string* full = string_member(entry, "name");
    if (!full || !full->starts_with("models/")) continue;
    std::string_view id = *full;
    while (id.starts_with("models/")) id.remove_prefix(7);
    if (id.empty()) continue;
    const std::string* display = string_member(entry, "displayName");
    out.push_back({std::string(id), display ? *display : std::string(id), {}, {}});
  }
  return out;
}

std::vector<ModelInfo> cohere_models(const json& list) {
  std::vector<ModelInfo> out;
  for (const auto& entry : list) {
    if (const json* endpoints = member(entry, "endpoints"); endpoints && endpoints->is_array()) {
      bool chat = false;
      for (const auto& e : *endpoints)
        chat = chat || (e.is_string() && e.get_ref<const std::string&>() == "chat");
      if (!chat) continue;
    }
    const std::string* name = string_member(entry, "name");
    if (!name || name->empty()) continue;
    out.push_back({*name, *name, {}, {}});
  }
  return out;
}

// The list member of a reply, or null when it is missing or not an array.
const json* list_member(const json& reply, std::string_view key) {
  const json* list = member(reply, key);
  return list && list->is_array() ? list : nullptr;
}

// Status, body and JSON checks shared by every listing request.
Result<json> read_list_reply(Result<net::HttpResponse> r, std::string_view failure_prefix) {
  if (!r) return fail(r.error());
  if (!is_success(r->status)) {
    const std::string body = r->body_error ? std::string() : utf8_sanitize(r->body);
    return fail(std::string(failure_prefix) + " (" + net::status_text(r->status) + "): " + body);
  }
  if (r->body_error) return fail(*r->body_error);
  auto reply = parse_json(r->body);
  if (!reply) return fail(net::kDecodeError);
  return std::move(*reply);
}

net::HttpRequest get_request(std::string url, std::vector<std::pair<std::string, std::string>> headers) {
  net::HttpRequest req;
  req.method = "GET";
  req.url = std::move(url);
  req.headers = std::move(headers);
  req.keep_status_on_body_error = true;
  return req;
}

// The fal.ai walk: one page after the other, at most ten.
struct FalWalk : std::enable_shared_from_this<FalWalk> {
  net::HttpClient* client = nullptr;
  std::string key;
  std::function<void(Result<std::vector<ModelInfo>>)> done;
  int pages = 0;
  std::optional<std::string> cursor;
  std::vector<ModelInfo> models;

  void next() {
    ++pages;
    auto self = shared_from_this();
    client->send(get_request(fal_models_url(cursor), {{"Authorization", "Key " + key}}),
                 [self](Result<net::HttpResponse> r) { self->page(std::move(r)); });
  }

  void page(Result<net::HttpResponse> r) {
    bool more = false;
    Result<std::vector<ModelInfo>> out = fail("");
    try {
      auto reply = read_list_reply(std::move(r), "fal models request failed");
      if (!reply) {
        out = fail(reply.error());
      } else {
        auto page = fal_models_page(*reply);
        for (auto& m : page.models) models.push_back(std::move(m));
        cursor = std::move(page.next_cursor);
        more = page.has_more && cursor && pages < kFalMaxPages;
        if (!more) out = std::move(models);
      }
    } catch (const std::exception& e) {
      more = false;
      out = fail(e.what());
    }
    if (more) return next();
    done(std::move(out));
  }
};

}  // namespace

ojson model_capabilities_to_json(const ModelCapabilities& c) {
  ojson out = ojson::object();
  out["modality"] = c.modality;
  out["output_text"] = c.output_text;
  out["output_image"] = c.output_image;
  out["output_video"] = c.output_video;
  out["output_audio"] = c.output_audio;
  out["accepts_file_input"] = c.accepts_file_input;
  out["accepts_image_input"] = c.accepts_image_input;
  out["streaming_capable"] = c.streaming_capable;
  return out;
}

ojson model_info_to_json(const ModelInfo& info) {
  ojson out = ojson::object();
  out["id"] = info.id;
  out["name"] = info.name;
  if (info.category) out["category"] = *info.category;
  if (info.capabilities) out["capabilities"] = model_capabilities_to_json(*info.capabilities);
  return out;
}

std::string model_list_to_json(const std::vector<ModelInfo>& models) {
  ojson list = ojson::array();
  for (const auto& m : models) list.push_back(model_info_to_json(m));
  return to_json_text(list);
}

ModelCapabilities capabilities_for_category(std::string_view category) {
  std::string c(trim_ws(category));
  for (auto& ch : c)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  struct Row {
    const char* name;
    ModelCapabilities caps;
  };
  // modality, text, image, video, audio, file input, image input, streaming
  static const Row rows[] = {
      {"", {"unknown", false, false, false, false, false, false, false}},
      {"chat", {"text", true, false, false, false, false, false, true}},
      {"text-generation", {"text", true, false, false, false, false, false, true}},
      {"multimodal", {"text", true, false, false, false, true, false, true}},
      {"text-to-image", {"image", false, true, false, false, false, false, false}},
      {"image-to-image", {"image", false, true, false, false, true, true, false}},
      {"text-to-video", {"video", false, false, true, false, true, false, false}},
      {"image-to-video", {"video", false, false, true, false, true, true, false}},
      {"video", {"video", false, false, true, false, false, false, false}},
      {"text-to-audio", {"audio", false, false, false, true, true, false, false}},
      {"audio-to-audio", {"audio", false, false, false, true, true, false, false}},
      {"audio", {"audio", false, false, false, true, false, false, false}},
  };
  for (const auto& row : rows)
    if (c == row.name) return row.caps;
  return {"other", false, false, false, false, false, false, false};
}

std::string model_id_of_entry(const json& entry) {
  for (const char* key : {"endpoint_id", "endpointId", "model_id", "modelId", "id"}) {
    const json* v = member(entry, key);
    if (!v) continue;
    return v->is_string() ? std::string(trim_ws(v->get_ref<const std::string&>())) : std::string();
  }
  return "";
}

std::vector<ModelInfo> perplexity_models() {
  std::vector<ModelInfo> out;
  for (const char* id :
       {"sonar", "sonar-pro", "sonar-reasoning", "sonar-reasoning-pro", "sonar-deep-research"})
    out.push_back({id, id, {}, {}});
  return out;
}

std::vector<ModelInfo> models_from_reply(std::string_view kind, const json& reply) {
  if (kind == "anthropic") {
    const json* list = list_member(reply, "data");
    return list ? anthropic_models(*list) : std::vector<ModelInfo>{};
  }
  if (kind == "google") {
    const json* list = list_member(reply, "models");
    return list ? gemini_models(*list) : std::vector<ModelInfo>{};
  }
  if (kind == "cohere") {
    const json* list = list_member(reply, "models");
    return list ? cohere_models(*list) : std::vector<ModelInfo>{};
  }
  const json* list = list_member(reply, "data");
  return list ? openai_models(*list) : std::vector<ModelInfo>{};
}

FalModelsPage fal_models_page(const json& reply) {
  FalModelsPage page;
  if (const json* list = list_member(reply, "models")) {
    for (const auto& entry : *list) {
      std::string id = model_id_of_entry(entry);
      if (id.empty()) continue;
      ModelInfo info{id, id, {}, {}};
      if (const json* meta = member(entry, "metadata"); meta && meta->is_object()) {
        if (const std::string* category = string_member(*meta, "category")) {
          info.category = *category;
          info.capabilities = capabilities_for_category(*category);
        }
        if (const std::string* name = string_member(*meta, "display_name")) info.name = *name;
      }
      page.models.push_back(std::move(info));
    }
  }
  const json* more = member(reply, "has_more");
  page.has_more = more && more->is_boolean() && more->get<bool>();
  if (const std::string* cursor = string_member(reply, "next_cursor")) page.next_cursor = *cursor;
  return page;
}

std::string fal_models_url(const std::optional<std::string>& cursor) {
  std::string url = fal_api_base_url() + "/v1/models?limit=100&status=active";
  if (cursor) url += "&cursor=" + percent_encode(*cursor);
  return url;
}

void fetch_provider_models(net::HttpClient& client, const std::string& provider_kind,
                           const std::optional<std::string>& api_key,
                           std::function<void(Result<std::vector<ModelInfo>>)> done) {
  auto normalized = normalize_provider_kind(provider_kind);
  if (!normalized) return done(fail(normalized.error()));
  if (!api_key || api_key->empty())
    return done(fail("API key is required for this provider. Add a key and save."));
  const std::string kind = *normalized;
  const std::string& key = *api_key;
  if (kind == "perplexity") return done(perplexity_models());
  if (kind == "fal") {
    auto walk = std::make_shared<FalWalk>();
    walk->client = &client;
    walk->key = key;
    walk->done = std::move(done);
    return walk->next();
  }
  net::HttpRequest req;
  if (kind == "anthropic") {
    req = get_request(anthropic_base_url() + "/models",
                      {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}});
  } else if (kind == "google") {
    req = get_request(gemini_base_url() + "/models?key=" + percent_encode(key), {});
  } else if (kind == "cohere") {
    req =
        get_request(cohere_models_base_url() + "/models?page_size=200", {{"Authorization", "Bearer " + key}});
  } else {
    req =
        get_request(trim_base_url(default_base_url(kind)) + "/models", {{"Authorization", "Bearer " + key}});
  }
  client.send(std::move(req), answer_once_with<std::vector<ModelInfo>>(
                                  [kind](Result<net::HttpResponse> r) -> Result<std::vector<ModelInfo>> {
                                    auto reply = read_list_reply(std::move(r), "models request failed");
                                    if (!reply) return fail(reply.error());
                                    return models_from_reply(kind, *reply);
                                  },
                                  std::move(done)));
}

void provider_list_models(AppState& state, std::string providerId, Reply reply) {
  auto provider = provider_for_call(state, providerId);
  if (!provider) return reply(fail(provider.error()));
  fetch_provider_models(*state.client, provider->kind, provider->key,
                        [reply = std::move(reply)](Result<std::vector<ModelInfo>> out) {
                          if (!out) return reply(fail(out.error()));
                          reply(model_list_to_json(*out));
                        });
}

void register_list_models_rows(CommandRegistry& r) {
  r.async("provider_list_models", provider_list_models, arg::state, arg::text("providerId"));
}

}  // namespace qy
