// Usage events go to the backend as the page built them; nothing is queued or retried here.
#include "account/backend.h"

namespace qy {

using namespace account;

void telemetry_send_batch(AppState& state, std::vector<json> events, Reply reply) {
  // An empty batch costs no request, also when the backend cannot be reached.
  if (events.empty()) return reply(JsonText("204"));
  send_to_backend(state, telemetry_send_batch_request(backend_base_url(), events),
                  read_telemetry_send_batch_reply, std::move(reply));
}

void register_telemetry_upload_rows(CommandRegistry& r) {
  r.async("telemetry_send_batch", telemetry_send_batch, arg::state, arg::list("events"));
}

}  // namespace qy
