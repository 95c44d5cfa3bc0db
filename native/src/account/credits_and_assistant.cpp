// The credits balance and the assistant gateway. The assistant's request and reply bodies belong to the
// page and the backend: they pass through unread.
#include "account/backend.h"

namespace qy {

using namespace account;

void fetch_credits_balance(AppState& state, std::string accessToken, Reply reply) {
  send_to_backend(state, fetch_credits_balance_request(backend_base_url(), accessToken),
                  read_fetch_credits_balance_reply, std::move(reply));
}

void quill_assistant_invoke(AppState& state, std::string accessToken, std::string operation, json body,
                            Reply reply) {
  if (auto ok = check_assistant_operation(operation); !ok) return reply(fail(ok.error()));
  send_to_backend(state, quill_assistant_request(backend_base_url(), accessToken, operation, body),
                  read_quill_assistant_reply, std::move(reply));
}

void register_credits_and_assistant_rows(CommandRegistry& r) {
  r.async("fetch_credits_balance", fetch_credits_balance, arg::state, arg::text("accessToken"));
  r.async("quill_assistant_invoke", quill_assistant_invoke, arg::state, arg::text("accessToken"), arg::text("operation"), arg::value("body"));
}

}  // namespace qy
