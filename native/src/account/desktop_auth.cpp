// The five sign-in commands: desktop session start and poll, refresh, verify and logout. No session is kept
// here: every token comes in as an argument and leaves only as a cookie.
#include "account/backend.h"

namespace qy {

using namespace account;

// Does no waiting of its own: the request, its reader and `reply` all go to `send_to_backend`, and
// the answer comes from there.
void start_desktop_auth(AppState& state, std::string mode, Reply reply) {
  send_to_backend(state, start_desktop_auth_request(backend_base_url(), mode), read_start_desktop_auth_reply,
                  std::move(reply));
}

// One call sends one poll; there is no loop or delay here, so repeating it is up to the caller.
void poll_desktop_auth(AppState& state, std::string sessionId, Reply reply) {
  send_to_backend(state, poll_desktop_auth_request(backend_base_url(), sessionId),
                  read_poll_desktop_auth_reply, std::move(reply));
}

// The refreshed tokens are not written to the Secret Service here; `account_tokens_save` is a
// separate command.
void refresh_auth_token(AppState& state, std::string refreshToken, Reply reply) {
  send_to_backend(state, refresh_auth_token_request(backend_base_url(), refreshToken),
                  read_refresh_auth_token_reply, std::move(reply));
}

void verify_auth_session(AppState& state, std::string accessToken, Reply reply) {
  auto request = verify_auth_session_request(backend_base_url(), accessToken);
  // When no request could be built from the token, the page gets the not-authenticated value, not
  // an error, and the backend is not contacted.
  if (!request) return reply(not_authenticated_json());
  send_to_backend(state, std::move(*request), read_verify_auth_session_reply, std::move(reply));
}

// Both tokens are passed on as they came, and a request is sent even when neither is given. Stored
// copies stay until `account_tokens_clear` runs.
void logout_auth_session(AppState& state, std::optional<std::string> accessToken,
                         std::optional<std::string> refreshToken, Reply reply) {
  send_to_backend(state, logout_auth_session_request(backend_base_url(), accessToken, refreshToken),
                  read_logout_auth_session_reply, std::move(reply));
}

void register_desktop_auth_rows(CommandRegistry& r) {
  r.async("start_desktop_auth", start_desktop_auth, arg::state, arg::text("mode"));
  r.async("poll_desktop_auth", poll_desktop_auth, arg::state, arg::text("sessionId"));
  r.async("refresh_auth_token", refresh_auth_token, arg::state, arg::text("refreshToken"));
  r.async("verify_auth_session", verify_auth_session, arg::state, arg::text("accessToken"));
  // Both tokens have the same type, so swapping these two entries would still compile.
  r.async("logout_auth_session", logout_auth_session, arg::state, arg::optional_text("accessToken"), arg::optional_text("refreshToken"));
}

}  // namespace qy
