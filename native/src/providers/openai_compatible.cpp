#include "providers/openai_compatible.h"

#include "store/provider_kinds.h"

namespace qy {

ProviderRequest openai_chat_request(std::string_view kind, const std::string& model_id,
                                    const std::string& api_key, const std::vector<json>& messages,
                                    const json& parameters) {
  ProviderRequest req;
  req.url = trim_base_url(default_base_url(kind)) + "/chat/completions";
  req.headers.emplace_back("Authorization", "Bearer " + api_key);
  req.body = json::object();
  req.body["model"] = model_id;
  req.body["messages"] = json(messages);
  copy_parameters_except(req.body, parameters, {"model", "messages"});
  return req;
}

}  // namespace qy
