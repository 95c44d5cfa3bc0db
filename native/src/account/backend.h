// The client of the maker's backend service. The request builders and reply readers are pure (values in,
// a request or an answer out) so they are tested as tables; `send_to_backend` is the only I/O.
// Threads: everything here may be called from any thread; the readers run on the runtime task the HTTP
// client hands each reply to (never on its I/O thread).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/commands.h"
#include "net/http_client.h"
#include "util/result.h"

namespace qy::account {

inline constexpr const char* kBackendBaseUrlSetting = "QUILLORY_BACKEND_BASE_URL";
inline constexpr const char* kDefaultBackendBaseUrl = "https://api.hollowmere.com/v1/quillory";

// The backend's base address (path included, no trailing slash), read afresh on every call.
std::string backend_base_url();

// ---- Conventions shared by every backend command ----

// A header value may not hold a control character other than tab: the client's "builder error", which
// never quotes the value.
Result<void> check_header_value(std::string_view value);

// "accessToken=<token>" / "refreshToken=<token>" parts joined with "; ", access token first.
std::string cookie_header(const std::optional<std::string_view>& access_token,
                          const std::optional<std::string_view>& refresh_token);

// prefix + "401 Unauthorized" + ": " + the body as UTF-8 (invalid sequences as U+FFFD).
std::string refused_text(std::string_view prefix, const net::HttpResponse& response);

// The whole body as one JSON value, or "Parse error: " and the reader's message.
Result<json> read_json_reply(const net::HttpResponse& response);

// ---- Request builders: a failure is a request that cannot be built (nothing is sent) ----

// "signup" for the mode signup in any case with blanks around it, else "login".
std::string normalize_auth_mode(std::string_view mode);

Result<net::HttpRequest> start_desktop_auth_request(std::string_view base, std::string_view mode);
Result<net::HttpRequest> poll_desktop_auth_request(std::string_view base, std::string_view session_id);
Result<net::HttpRequest> refresh_auth_token_request(std::string_view base, std::string_view refresh_token);
// No request (nullopt) for a blank token.
std::optional<Result<net::HttpRequest>> verify_auth_session_request(std::string_view base,
                                                                    std::string_view access_token);
Result<net::HttpRequest> logout_auth_session_request(std::string_view base,
                                                     const std::optional<std::string>& access_token,
                                                     const std::optional<std::string>& refresh_token);
Result<net::HttpRequest> fetch_credits_balance_request(std::string_view base, std::string_view access_token);
// The operation must have passed check_assistant_operation.
Result<net::HttpRequest> quill_assistant_request(std::string_view base, std::string_view access_token,
                                                 std::string_view operation, const json& body);
Result<net::HttpRequest> telemetry_send_batch_request(std::string_view base, const std::vector<json>& events);

// ---- Reply readers: the command's answer (compact JSON text) or its error text; any body, bad UTF-8
// included, gives one of the two, never an exception ----

// {"authenticated":false,"user":null}
const JsonText& not_authenticated_json();

Result<JsonText> read_start_desktop_auth_reply(const net::HttpResponse& response);
Result<JsonText> read_poll_desktop_auth_reply(const net::HttpResponse& response);
Result<JsonText> read_refresh_auth_token_reply(const net::HttpResponse& response);
Result<JsonText> read_verify_auth_session_reply(const net::HttpResponse& response);
Result<JsonText> read_logout_auth_session_reply(const net::HttpResponse& response);
Result<JsonText> read_fetch_credits_balance_reply(const net::HttpResponse& response);
Result<JsonText> read_quill_assistant_reply(const net::HttpResponse& response);
Result<JsonText> read_telemetry_send_batch_reply(const net::HttpResponse& response);

// ---- Credits ----

// One credit value: a JSON number, or a string in the standard decimal text form (inf and nan
// included, nothing trimmed); anything else, and a string that does not read, gives 0.
double credit_number(const json* value);

struct CreditsBalance {
  double current_plan = 0;
  double purchased = 0;
  double total = 0;
};

// Reads the reply of the current-subscription resource (the record under `data`, or its first element).
CreditsBalance read_credits_balance(const json& reply);

// {"currentPlan":…,"purchased":…,"total":…}, shortest round-trip numbers, null for a non-finite one.
JsonText credits_balance_json(const CreditsBalance& balance);

// ---- Assistant ----

// The ten operation names, in the order of the error text.
const std::vector<std::string_view>& assistant_operations();

// The unknown-operation text for a name outside the ten (exact, case-sensitive, untrimmed).
Result<void> check_assistant_operation(std::string_view operation);

// ---- I/O ----

using ReplyReader = Result<JsonText> (*)(const net::HttpResponse&);

// Sends a built request through the shared client and answers `reply` exactly once from the client's
// callback (a runtime task): "Network error: " and the client's text when the request could not be built or got no answer,
// else what `read` makes of the response. Never blocks the caller on the network.
void send_to_backend(AppState& state, Result<net::HttpRequest> request, ReplyReader read, Reply reply);

}  // namespace qy::account
