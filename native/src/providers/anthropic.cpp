/*
 * Turns the editor's chat messages and parameters into a request for Anthropic's messages
 * endpoint, and reads the answer text and the model list out of its replies. A chat request first
 * splits the messages into system text and turns, then adds the token limit and a few sampling
 * parameters. anthropic_kind packs these functions into one row, through which the shared chat
 * frame calls them; they share no state, so each can run alone.
 */
#include "providers/anthropic.h"

#include <cmath>
#include <limits>

#include "providers/kind_table.h"
#include "util/json_util.h"
#include "util/settings.h"

namespace qy {
namespace {

std::string anthropic_base_url() {
  return origin_setting("QUILLORY_ANTHROPIC_ORIGIN", "https://api.anthropic.com") + "/v1";
}

}  // namespace

AnthropicMessages anthropic_messages(const std::vector<json>& messages) {
  AnthropicMessages out;
  std::vector<std::string> system;
  for (const auto& m : messages) {
    // A message without a string "role" counts as a user turn.
    const std::string* role_text = string_member(m, "role");
    const std::string role = role_text ? *role_text : "user";
    std::string content;
    // Content that is not a string, such as a list of parts, is sent as its JSON text; missing
    // content becomes "".
    if (const json* c = member(m, "content"))
      content = c->is_string() ? c->get_ref<const std::string&>() : to_json_text(*c);
    if (role == "system") {
      system.push_back(std::move(content));
    } else {
      out.messages.push_back(
          {{"role", role == "assistant" ? "assistant" : "user"}, {"content", std::move(content)}});
    }
  }
  // Without a system message `system` stays unset and the request has no such member, while a
  // single empty system text still sets it to "".
  if (!system.empty()) {
    std::string joined;
    for (size_t i = 0; i < system.size(); ++i) joined += (i ? "\n\n" : "") + system[i];
    out.system = std::move(joined);
  }
  return out;
}

uint64_t anthropic_max_tokens(const json& parameters) {
  constexpr uint64_t kDefault = 4096;
  const json* value = member(parameters, "max_tokens");
  if (!value) value = member(parameters, "maxTokens");
  // Presence decided the lookup above, so a null "max_tokens" ends here with 4096 even when
  // "maxTokens" holds a number.
  if (!value || !value->is_number()) return kDefault;
  // Tested before the signed case because is_number_integer is also true for unsigned values, and
  // those above the int64_t range would not survive that path.
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer()) {
    const auto v = value->get<int64_t>();
    return v < 0 ? 0 : static_cast<uint64_t>(v);
  }
  const double d = std::trunc(value->get<double>());
  // Written as a negated comparison so that NaN gives 0 as well; 1024.7 was cut to 1024 above, and
  // -3.5 ends here as 0.
  if (!(d > 0)) return 0;
  // The literal is 2^64, the first double that no longer fits; casting it or anything larger to
  // uint64_t would be undefined.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

ProviderRequest anthropic_chat_request(const std::string& model_id, const std::string& api_key,
                                       const std::vector<json>& messages, const json& parameters) {
  ProviderRequest req;
  req.url = anthropic_base_url() + "/messages";
  req.headers.emplace_back("x-api-key", api_key);
  req.headers.emplace_back("anthropic-version", "2023-06-01");
  auto converted = anthropic_messages(messages);
  req.body = json::object();
  req.body["model"] = model_id;
  req.body["messages"] = std::move(converted.messages);
  req.body["max_tokens"] = anthropic_max_tokens(parameters);
  if (converted.system) req.body["system"] = *converted.system;
  // Only these three are copied, with whatever type they have; other parameters do not reach the
  // request.
  for (const char* key : {"temperature", "top_p", "top_k"})
    if (const json* v = member(parameters, key)) req.body[key] = *v;
  return req;
}

std::string anthropic_reply_text(const json& reply) {
  const json* content = member(reply, "content");
  return content ? join_texts(part_texts(*content, true), "\n") : "";
}

std::vector<ModelInfo> anthropic_models(const json& reply) {
  return data_list_models(reply, {"display_name", "name"});
}

ProviderKind anthropic_kind() {
  ProviderKind row;
  row.id = "anthropic";
  row.chat_request = anthropic_chat_request;
  row.answer_text = anthropic_reply_text;
  row.read_chat = chat_result_from_response;
  row.read_models = anthropic_models;
  row.list_models = [](net::HttpClient& client, const std::string& api_key, ModelsDone done) {
    list_models_by_get(client,
                       models_get_request(anthropic_base_url() + "/models",
                                          {{"x-api-key", api_key}, {"anthropic-version", "2023-06-01"}}),
                       anthropic_models, std::move(done));
  };
  return row;
}

}  // namespace qy
