// libFuzzer target over the provider reply readers: two bytes of status, then the reply body. Every
// kind's chat reader and model-entry rule, and fal's catalogue page, must give an answer or an error
// text without a crash, and an answer must be valid JSON text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "providers/fal.h"
#include "providers/kind_table.h"
#include "util/json_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  qy::net::HttpResponse response;
  response.status = 100 + (data[0] << 8 | data[1]) % 900;
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto reply = qy::parse_json(response.body);
  for (const auto& row : qy::provider_kind_rows()) {
    auto out = row.read_chat(response, row.answer_text);
    if (out && !qy::parse_json(qy::chat_invoke_output_to_json(*out))) std::abort();
    if (reply && !qy::parse_json(qy::model_list_to_json(row.read_models(*reply)))) std::abort();
  }
  if (reply && !qy::parse_json(qy::model_list_to_json(qy::fal_models_page(*reply).models))) std::abort();
  return 0;
}
