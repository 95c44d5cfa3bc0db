// libFuzzer target over the backend reply readers: two bytes of status, then the reply body. Every reader
// must answer (a text or an error) without a crash, and an answer must be one JSON value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/backend.h"
#include "util/json_util.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  qy::net::HttpResponse response;
  response.status = 100 + (data[0] << 8 | data[1]) % 900;
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  for (auto read :
       {qy::account::read_start_desktop_auth_reply, qy::account::read_poll_desktop_auth_reply,
        qy::account::read_refresh_auth_token_reply, qy::account::read_verify_auth_session_reply,
        qy::account::read_logout_auth_session_reply, qy::account::read_fetch_credits_balance_reply,
        qy::account::read_quill_assistant_reply, qy::account::read_telemetry_send_batch_reply}) {
    auto answer = read(response);
    if (answer && !qy::parse_json(*answer)) std::abort();
  }
  const qy::json text = qy::utf8_sanitize(response.body);
  (void)qy::account::credit_number(&text);
  return 0;
}
