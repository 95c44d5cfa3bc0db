/*
 * Builds chat requests for Cohere's v2 endpoint and reads its answers and its model list. The
 * request starts from the fixed members, renames the nucleus sampling parameter and leaves the
 * remaining parameters to the shared copy helper. cohere_kind puts the functions into one row for
 * the chat frame and the model listing, and both addresses come from the same origin setting.
 */
#include "providers/cohere.h"

#include "providers/kind_table.h"
#include "util/settings.h"

namespace qy {
namespace {

std::string cohere_origin() { return origin_setting("QUILLORY_COHERE_ORIGIN", "https://api.cohere.com"); }

}  // namespace

ProviderRequest cohere_chat_request(const std::string& model_id, const std::string& api_key,
                                    const std::vector<json>& messages, const json& parameters) {
  ProviderRequest req;
  req.url = cohere_origin() + "/v2/chat";
  req.headers.emplace_back("Authorization", "Bearer " + api_key);
  req.body = json::object();
  req.body["model"] = model_id;
  req.body["messages"] = json(messages);
  // "top_p" wins over "topP" when both are present; the value is copied as it stands.
  const json* p = member(parameters, "top_p");
  if (!p) p = member(parameters, "topP");
  if (p) req.body["p"] = *p;
  // Skipping "model" and "messages" keeps parameters from overwriting the members set above, and
  // both spellings of top_p are left out because "p" already carries the value. The empty forms
  // argument means no reasoning effort, no `input`, and `seed` under its own name.
  copy_request_parameters(req.body, parameters, {"model", "messages", "top_p", "topP"}, {});
  return req;
}

std::string cohere_reply_text(const json& reply) {
  const json* message = member(reply, "message");
  const json* content = message ? member(*message, "content") : nullptr;
  return content ? join_texts(part_texts(*content, true), "") : "";
}

std::vector<ModelInfo> cohere_models(const json& reply) {
  std::vector<ModelInfo> out;
  const json* list = list_member(reply, "models");
  if (!list) return out;
  for (const auto& entry : *list) {
    // An entry without an endpoints array is kept, whereas an empty array drops it because "chat"
    // is not in it.
    if (const json* endpoints = member(entry, "endpoints"); endpoints && endpoints->is_array()) {
      bool chat = false;
      for (const auto& e : *endpoints) {
        // Null for an element that is not a string, which then simply does not match.
        const std::string* name = e.get_ptr<const std::string*>();
        chat = chat || (name && *name == "chat");
      }
      if (!chat) continue;
    }
    const std::string* name = string_member(entry, "name");
    if (!name || name->empty()) continue;
    out.push_back({*name, *name, {}, {}});
  }
  return out;
}

ProviderKind cohere_kind() {
  ProviderKind row;
  row.id = "cohere";
  row.chat_request = cohere_chat_request;
  row.answer_text = cohere_reply_text;
  row.read_chat = chat_result_from_response;
  row.read_models = cohere_models;
  row.list_models = [](net::HttpClient& client, const std::string& api_key, ModelsDone done) {
    list_models_by_get(client,
                       models_get_request(cohere_origin() + "/v1/models?page_size=200",
                                          {{"Authorization", "Bearer " + api_key}}),
                       cohere_models, std::move(done));
  };
  return row;
}

}  // namespace qy
