// The account command bodies: run on a runtime task and answer through `reply` exactly once, from that
// task or from the one the HTTP client hands their reply to (never the main or the I/O thread).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/app_state.h"
#include "store/command_registry.h"
#include "store/input_records.h"
#include "util/result.h"

namespace qy {

// Account and cloud services (account/*.cpp)
void start_desktop_auth(AppState& state, std::string mode, Reply reply);
void poll_desktop_auth(AppState& state, std::string sessionId, Reply reply);
void open_auth_in_browser(std::string url, Reply reply);
void refresh_auth_token(AppState& state, std::string refreshToken, Reply reply);
void verify_auth_session(AppState& state, std::string accessToken, Reply reply);
void logout_auth_session(AppState& state, std::optional<std::string> accessToken,
                         std::optional<std::string> refreshToken, Reply reply);
void fetch_credits_balance(AppState& state, std::string accessToken, Reply reply);
void quill_assistant_invoke(AppState& state, std::string accessToken, std::string operation, json body,
                            Reply reply);
void telemetry_send_batch(AppState& state, std::vector<json> events, Reply reply);

// Account tokens between runs, in the Secret Service (account/token_store.cpp)
void account_tokens_load(Reply reply);
void account_tokens_save(std::string accessToken, std::string refreshToken, Reply reply);
void account_tokens_clear(Reply reply);

// The rows of this area, each registered beside its body.
void register_desktop_auth_rows(CommandRegistry& r);  // account/desktop_auth.cpp
void register_browser_rows(CommandRegistry& r);  // account/browser.cpp
void register_credits_and_assistant_rows(CommandRegistry& r);  // account/credits_and_assistant.cpp
void register_telemetry_upload_rows(CommandRegistry& r);  // account/telemetry_upload.cpp
void register_token_store_rows(CommandRegistry& r);  // account/token_store.cpp
inline void register_account_commands(CommandRegistry& r) {
  register_desktop_auth_rows(r);
  register_browser_rows(r);
  register_credits_and_assistant_rows(r);
  register_telemetry_upload_rows(r);
  register_token_store_rows(r);
}

}  // namespace qy
