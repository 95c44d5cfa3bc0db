// libFuzzer target over the provider reply readers: two bytes of status, then the reply body. Every
// chat, fal and model-list reader must give an answer or an error text without a crash, and an answer
// must be valid JSON text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "providers/chat.h"
#include "providers/list_models.h"
#include "util/json_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  qy::net::HttpResponse response;
  response.status = 100 + (data[0] << 8 | data[1]) % 900;
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  for (const char* kind : {"openai", "anthropic", "google", "cohere"}) {
    auto out = qy::chat_result_from_response(kind, response);
    if (out && !qy::parse_json(qy::chat_invoke_output_to_json(*out))) std::abort();
  }
  if (auto out = qy::fal_result_from_response(response); out && !qy::parse_json(qy::chat_invoke_output_to_json(*out)))
    std::abort();
  if (auto reply = qy::parse_json(response.body)) {
    for (const char* kind : {"openai", "anthropic", "google", "cohere"})
      if (!qy::parse_json(qy::model_list_to_json(qy::models_from_reply(kind, *reply)))) std::abort();
    if (!qy::parse_json(qy::model_list_to_json(qy::fal_models_page(*reply).models))) std::abort();
  }
  return 0;
}
