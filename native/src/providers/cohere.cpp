#include "providers/cohere.h"

namespace qy {

ProviderRequest cohere_chat_request(const std::string& model_id, const std::string& api_key,
                                    const std::vector<json>& messages, const json& parameters) {
  ProviderRequest req;
  req.url = cohere_chat_base_url() + "/chat";
  req.headers.emplace_back("Authorization", "Bearer " + api_key);
  req.body = json::object();
  req.body["model"] = model_id;
  req.body["messages"] = json(messages);
  const json* p = member(parameters, "top_p");
  if (!p) p = member(parameters, "topP");
  if (p) req.body["p"] = *p;
  copy_parameters_except(req.body, parameters, {"model", "messages", "top_p", "topP"});
  return req;
}

}  // namespace qy
