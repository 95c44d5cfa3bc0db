#include "providers/gemini.h"

namespace qy {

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

}  // namespace qy
