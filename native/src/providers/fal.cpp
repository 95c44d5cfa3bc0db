#include "providers/fal.h"

#include "util/text.h"

namespace qy {

std::string fal_prompt(const std::vector<json>& messages) {
  std::string joined;
  bool any = false;
  for (const auto& m : messages) {
    const std::string* role = string_member(m, "role");
    const std::string* content = string_member(m, "content");
    if (!role || *role != "user" || !content) continue;
    if (any) joined += "\n\n";
    joined += *content;
    any = true;
  }
  if (any) return joined;
  if (!messages.empty())
    if (const std::string* content = string_member(messages.back(), "content")) return *content;
  return "";
}

void apply_fal_edit_inputs(json& body, const std::string& model_id) {
  std::string lower = model_id;
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("/edit") == std::string::npos && lower.find("image-to-image") == std::string::npos) return;
  if (auto it = body.find("images"); it != body.end()) {
    json images = std::move(*it);
    body.erase(it);
    body["image_urls"] = std::move(images);
  }
  if (auto it = body.find("image"); it != body.end()) {
    json image = std::move(*it);
    body.erase(it);
    auto urls = body.find("image_urls");
    if (urls == body.end()) {
      body["image_urls"] = json::array({std::move(image)});
    } else if (urls->is_array()) {
      urls->push_back(std::move(image));
    } else {
      *urls = json::array({std::move(*urls), std::move(image)});
    }
  }
}

json fal_run_body(const json& parameters, const std::string& model_id, const std::string& prompt) {
  json body = json::object();
  if (parameters.is_object()) {
    if (const json* input = member(parameters, "input"); input && input->is_object())
      for (const auto& [k, v] : input->items()) body[k] = v;
    copy_parameters_except(body, parameters, {"messages", "model", "input"});
  }
  // Flatten nested inputs; members already in the body win.
  for (auto it = body.find("input"); it != body.end(); it = body.find("input")) {
    json inner = std::move(*it);
    body.erase(it);
    if (!inner.is_object()) {
      body["input"] = std::move(inner);
      break;
    }
    for (auto& [k, v] : inner.items())
      if (!body.contains(k)) body[k] = std::move(v);
  }
  apply_fal_edit_inputs(body, model_id);
  body["prompt"] = prompt;
  return body;
}

std::string fal_model_path(const std::string& model_id) {
  auto path = trim_ws(model_id);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

Result<ProviderRequest> fal_run_request(const std::string& model_id, const std::string& api_key,
                                        const std::vector<json>& messages, const json& parameters) {
  const std::string prompt = fal_prompt(messages);
  if (is_blank(prompt)) return fail("Prompt is empty.");
  ProviderRequest req;
  req.body = fal_run_body(parameters, model_id, prompt);
  auto path = safe_model_path(fal_model_path(model_id), model_id);
  if (!path) return fail(path.error());
  req.url = fal_run_base_url() + "/" + *path;
  req.headers.emplace_back("Authorization", "Key " + api_key);
  return req;
}

}  // namespace qy
