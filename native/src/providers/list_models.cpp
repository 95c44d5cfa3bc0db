/*
 * Fetches a provider's models and answers the provider_list_models command with them as JSON. The
 * command resolves the provider, fetch_provider_models checks kind and key, and the kind's table
 * row does the listing. Rows that list with one GET come back through list_models_by_get, which
 * checks the reply and applies the row's entry rule. Failures travel the same way as Results, and
 * each path here ends after one call of the callback.
 */
#include "providers/list_models.h"

#include "providers/commands.h"
#include "providers/kind_table.h"
#include "store/provider_kinds.h"
#include "util/json_util.h"
#include "util/text.h"

namespace qy {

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

// Absent optionals leave their key out instead of writing null.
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

// The pointer refers into `reply`, so it must not outlive it.
const json* list_member(const json& reply, std::string_view key) {
  const json* list = member(reply, key);
  return list && list->is_array() ? list : nullptr;
}

std::vector<ModelInfo> data_list_models(const json& reply, std::initializer_list<std::string_view> name_keys) {
  std::vector<ModelInfo> out;
  const json* list = list_member(reply, "data");
  if (!list) return out;
  for (const auto& entry : *list) {
    const std::string* id = string_member(entry, "id");
    if (!id || id->empty()) continue;
    const json* name = nullptr;
    // The first key present ends the search even if its value is not text; later keys are then not
    // tried. {"id": "a", "name": 5} is therefore named "a".
    for (std::string_view key : name_keys)
      if ((name = member(entry, key))) break;
    out.push_back({*id, name && name->is_string() ? name->get_ref<const std::string&>() : *id, {}, {}});
  }
  return out;
}

net::HttpRequest models_get_request(std::string url, std::vector<std::pair<std::string, std::string>> headers) {
  net::HttpRequest req;
  req.method = "GET";
  req.url = std::move(url);
  req.headers = std::move(headers);
  // read_list_reply looks at the status before the body error, so a refused request whose body
  // broke off is still reported by its status.
  req.keep_status_on_body_error = true;
  return req;
}

// The order of the checks decides which failure is told: no response, then the status, then a
// broken body, then bad JSON.
Result<json> read_list_reply(Result<net::HttpResponse> r, std::string_view failure_prefix) {
  if (!r) return fail(r.error());
  if (!net::is_success(r->status)) {
    // A broken body is left out, so the message ends after the colon. A whole one may hold invalid
    // UTF-8 and is cleaned before it enters the error text.
    const std::string body = r->body_error ? std::string() : utf8_sanitize(r->body);
    return fail(std::string(failure_prefix) + " (" + net::status_text(r->status) + "): " + body);
  }
  if (r->body_error) return fail(*r->body_error);
  auto reply = parse_json(r->body);
  if (!reply) return fail(net::kDecodeError);
  return std::move(*reply);
}

void list_models_by_get(net::HttpClient& client, net::HttpRequest request, ReadModels read, ModelsDone done) {
  // The callback owns `done` because it can run after this function has returned; `read` is a
  // plain function pointer and is copied.
  client.send(std::move(request), [read, done = std::move(done)](Result<net::HttpResponse> r) {
    auto reply = read_list_reply(std::move(r), "models request failed");
    if (!reply) return done(fail(reply.error()));
    done(read(*reply));
  });
}

void fetch_provider_models(net::HttpClient& client, const std::string& provider_kind,
                           const std::optional<std::string>& api_key, ModelsDone done) {
  auto kind = normalize_provider_kind(provider_kind);
  if (!kind) return done(fail(kind.error()));
  // This comes before the row is looked up, so a kind with a built-in list needs a key too.
  if (!api_key || api_key->empty())
    return done(fail("API key is required for this provider. Add a key and save."));
  // The lookup compares ids exactly, hence the normalized kind and not the caller's text.
  const ProviderKind* row = find_provider_kind(*kind);
  if (!row) return done(fail(unknown_provider_kind_text(*kind)));
  row->list_models(client, *api_key, std::move(done));
}

void provider_list_models(AppState& state, std::string providerId, Reply reply) {
  auto provider = provider_for_call(state, providerId);
  if (!provider) return reply(fail(provider.error()));
  // `provider` ends with this function while the answer may come later, so the callback owns
  // `reply` and captures nothing else.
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
