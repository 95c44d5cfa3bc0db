/*
 * Turns chat messages into a generateContent call and reads the answer and the model list out of
 * the replies. gemini_kind bundles these functions into one row, through which the kind table's
 * users reach them. A listing goes out through list_models_by_get, which hands the parsed reply to
 * gemini_models. The key travels in the query of both addresses, so it is percent-encoded each
 * time.
 */
#include "providers/gemini.h"

#include "providers/kind_table.h"
#include "util/settings.h"

namespace qy {
namespace {

std::string gemini_base_url() {
  return origin_setting("QUILLORY_GOOGLE_ORIGIN", "https://generativelanguage.googleapis.com") + "/v1beta";
}

}  // namespace

// A "system" role, or a missing one, also becomes "user". A message without string content still
// yields an entry, with empty text.
json gemini_content_entry(const json& message) {
  const std::string* role = string_member(message, "role");
  const std::string* content = string_member(message, "content");
  return {{"role", role && *role == "assistant" ? "model" : "user"},
          {"parts", json::array({{{"text", content ? *content : std::string()}}})}};
}

std::string gemini_model_path(const std::string& model_id) {
  return model_id.starts_with("models/") ? model_id : "models/" + model_id;
}

Result<ProviderRequest> gemini_chat_request(const std::string& model_id, const std::string& api_key,
                                            const std::vector<json>& messages, const json& parameters) {
  // Checked before anything else is built, so a refused id returns without a request.
  auto path = safe_model_path(gemini_model_path(model_id), model_id);
  if (!path) return fail(path.error());
  ProviderRequest req;
  req.url = gemini_base_url() + "/" + *path + ":generateContent?key=" + percent_encode(api_key);
  json contents = json::array();
  for (const auto& m : messages) contents.push_back(gemini_content_entry(m));
  req.body = json::object();
  req.body["contents"] = std::move(contents);
  if (parameters.is_object()) {
    json config = json::object();
    // The first name wins: with both "top_p" and "topP" set, "top_p" is sent. Values are copied
    // without a type check, and parameters not taken below are not sent.
    auto take = [&](const char* to, const char* from, const char* fallback) {
      const json* v = member(parameters, from);
      if (!v && fallback) v = member(parameters, fallback);
      if (v) config[to] = *v;
    };
    take("temperature", "temperature", nullptr);
    take("topP", "top_p", "topP");
    take("maxOutputTokens", "max_tokens", "maxOutputTokens");
    if (!config.empty()) req.body["generationConfig"] = std::move(config);
  }
  return req;
}

std::string gemini_reply_text(const json& reply) {
  const json* first = first_element(member(reply, "candidates"));
  if (!first) return "";
  const json* content = member(*first, "content");
  const json* parts = content ? member(*content, "parts") : nullptr;
  return parts ? join_texts(part_texts(*parts, false), "\n") : "";
}

std::vector<ModelInfo> gemini_models(const json& reply) {
  std::vector<ModelInfo> out;
  const json* list = list_member(reply, "models");
  if (!list) return out;
  for (const auto& entry : *list) {
    const std::string* full = string_member(entry, "name");
    if (!full || !full->starts_with("models/")) continue;
    // A view into the entry's string, so stripping copies nothing: "models/models/x" ends as "x",
    // and a bare "models/" ends empty and is skipped.
    std::string_view id = *full;
    while (id.starts_with("models/")) id.remove_prefix(7);
    if (id.empty()) continue;
    const std::string* display = string_member(entry, "displayName");
    out.push_back({std::string(id), display ? *display : std::string(id), {}, {}});
  }
  return out;
}

ProviderKind gemini_kind() {
  ProviderKind row;
  row.id = "google";
  row.chat_request = gemini_chat_request;
  row.answer_text = gemini_reply_text;
  row.read_chat = chat_result_from_response;
  row.read_models = gemini_models;
  // No headers are passed, since the key is already in the address.
  row.list_models = [](net::HttpClient& client, const std::string& api_key, ModelsDone done) {
    list_models_by_get(client, models_get_request(gemini_base_url() + "/models?key=" + percent_encode(api_key), {}),
                       gemini_models, std::move(done));
  };
  return row;
}

}  // namespace qy
