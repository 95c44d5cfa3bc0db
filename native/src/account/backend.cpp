/*
 * Builds the HTTP requests for sign-in, credits, assistant and telemetry calls to the backend, and
 * turns the replies into JSON text or an error text. A builder's result goes with its matching
 * reader to send_to_backend, which is the one place that touches the network: it stops at a failed
 * build, otherwise sends the request and runs the reader on the response. Builders put tokens in
 * the Cookie header through set_cookie, which checks them first. Builders and readers keep no
 * state between calls; the only lasting data are two constant tables built on first use.
 */
#include "account/backend.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "runtime/runtime.h"
#include "util/json_util.h"
#include "util/settings.h"
#include "util/text.h"

namespace qy::account {
namespace {

constexpr std::string_view kJsonContentType = "application/json";

// Compares against the ASCII range so that neither the locale nor a negative char value can change
// the outcome.
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The sizes are compared first because std::equal is given no end for b and would otherwise read
// past a shorter one.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return g_ascii_tolower(x) == g_ascii_tolower(y);
         });
}

// The standard decimal text form of a floating-point number: [sign] (inf | infinity | nan | digits with an
// optional fraction and an optional exponent), letters in any case, nothing around it.
bool is_decimal_float_text(std::string_view s) {
  // At most one sign is taken off, so "+-1" fails below, where '-' is not a digit.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (iequals_ascii(s, "inf") || iequals_ascii(s, "infinity") || iequals_ascii(s, "nan")) return true;
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && ascii_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && ascii_digit(s[i])) ++i, ++frac_digits;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, while ".", "e5"
  // and the empty string do not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && ascii_digit(s[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it: "1e" and "1e+" are refused, although a strtod-style
    // reader would take the leading 1 from them.
    if (exp_digits == 0) return false;
  }
  // Anything left over refuses the whole text. For "0x10" the scan stops at the x with i = 1 of 4,
  // so hexadecimal does not pass.
  return i == s.size();
}

// Takes null and non-object values and gives null for them, so lookups can be chained without a
// test at each level. The pointer leads into the given object and is valid only while that object
// lives unchanged.
const json* member(const json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// A missing member and one of another type both read as the empty string, so callers cannot tell
// these cases from a member that is really empty.
std::string string_member(const json& object, const char* key) {
  const json* v = member(&object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Unlike string_member, this keeps absence visible: a missing or non-string member becomes null,
// while an empty string stays an empty string.
ojson optional_string_member(const json& object, const char* key) {
  const json* v = member(&object, key);
  return v && v->is_string() ? ojson(v->get<std::string>()) : ojson(nullptr);
}

std::string number_text(double v) {
  // JSON has no notation for infinity or NaN, so writing one out would make the whole answer
  // unreadable.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // Without a precision to_chars writes the shortest text that reads back as the same double, at
  // most 24 characters, so the buffer cannot run out. It adds no terminator; the end comes from
  // res.ptr.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

net::HttpRequest backend_request(const char* method, std::string url) {
  net::HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  return request;
}

void set_json_body(net::HttpRequest& request, std::string body) {
  request.headers.emplace_back("Content-Type", kJsonContentType);
  request.body = std::move(body);
}

// Cookies never follow a redirect: the address they were meant for is the one we built.
Result<void> set_cookie(net::HttpRequest& request, std::string value) {
  // The check comes before the header is added, so a refused value leaves the request untouched
  // and the error does not quote the token.
  if (auto ok = check_header_value(value); !ok) return ok;
  request.headers.emplace_back("Cookie", std::move(value));
  request.follow_redirects = false;
  return {};
}

}  // namespace

std::string backend_base_url() { return setting(kBackendBaseUrlSetting, kDefaultBackendBaseUrl); }

Result<void> check_header_value(std::string_view value) {
  // The client refuses such a value too, with the same text; checking here keeps the token out of reach.
  for (unsigned char c : value) {
    // The loop variable is unsigned for this test: as a signed char, a byte from 0x80 up would be
    // negative and count as a control character, refusing non-ASCII text.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return fail(net::kBuilderError);
  }
  return {};
}

// A part is left out only when its optional is empty. A token that is present but blank still
// writes its name, as in "accessToken=", so callers that want it dropped must pass nullopt.
std::string cookie_header(const std::optional<std::string_view>& access_token,
                          const std::optional<std::string_view>& refresh_token) {
  std::string out;
  if (access_token) out += "accessToken=" + std::string(*access_token);
  if (refresh_token) {
    if (!out.empty()) out += "; ";
    out += "refreshToken=" + std::string(*refresh_token);
  }
  return out;
}

std::string refused_text(std::string_view prefix, const net::HttpResponse& response) {
  return std::string(prefix) + net::status_text(response.status) + ": " + utf8_sanitize(response.body);
}

Result<json> read_json_reply(const net::HttpResponse& response) {
  auto value = parse_json(response.body);
  // The parser's message is sanitized as well, which keeps the error text valid UTF-8 whatever
  // bytes the body held.
  if (!value) return fail("Parse error: " + utf8_sanitize(value.error()));
  return value;
}

// ---- Request builders ----

std::string normalize_auth_mode(std::string_view mode) {
  std::string m(trim_ws(mode));
  for (char& c : m) c = g_ascii_tolower(c);
  // Only these two fixed words can reach the query string, so it needs no escaping: " SignUp "
  // gives signup, and "register" gives login.
  return m == "signup" ? "signup" : "login";
}

Result<net::HttpRequest> start_desktop_auth_request(std::string_view base, std::string_view mode) {
  auto request =
      backend_request("POST", std::string(base) + "/auth/desktop/session?mode=" + normalize_auth_mode(mode));
  set_json_body(request, "{}");
  return request;
}

Result<net::HttpRequest> poll_desktop_auth_request(std::string_view base, std::string_view session_id) {
  return backend_request("GET", std::string(base) + "/auth/desktop/session/" + std::string(session_id));
}

Result<net::HttpRequest> refresh_auth_token_request(std::string_view base, std::string_view refresh_token) {
  auto request = backend_request("POST", std::string(base) + "/auth/refresh");
  if (auto ok = set_cookie(request, cookie_header(std::nullopt, refresh_token)); !ok) return fail(ok.error());
  // The token travels twice, in the cookie and in the body. A blank one gives the body {}, but the
  // cookie is still set with the blank value.
  set_json_body(request, is_blank(refresh_token)
                             ? std::string("{}")
                             : to_json_text(json{{"refreshToken", std::string(refresh_token)}}));
  return request;
}

// There are three outcomes to tell apart: nullopt when there is no token to verify, a failed
// Result when the token cannot go in a header, and a request ready to send.
std::optional<Result<net::HttpRequest>> verify_auth_session_request(std::string_view base,
                                                                    std::string_view access_token) {
  if (is_blank(access_token)) return std::nullopt;
  auto request = backend_request("GET", std::string(base) + "/auth/verify");
  if (auto ok = set_cookie(request, cookie_header(access_token, std::nullopt)); !ok)
    return Result<net::HttpRequest>(fail(ok.error()));
  return Result<net::HttpRequest>(std::move(request));
}

Result<net::HttpRequest> logout_auth_session_request(std::string_view base,
                                                     const std::optional<std::string>& access_token,
                                                     const std::optional<std::string>& refresh_token) {
  // A missing or blank token becomes nullopt so that cookie_header drops it: " abc " with a blank
  // refresh token gives "accessToken=abc". The views point into the caller's strings, which
  // outlive the call to cookie_header that copies them.
  auto trimmed = [](const std::optional<std::string>& token) -> std::optional<std::string_view> {
    if (!token || is_blank(*token)) return std::nullopt;
    return trim_ws(*token);
  };
  auto request = backend_request("POST", std::string(base) + "/auth/logout");
  const std::string cookies = cookie_header(trimmed(access_token), trimmed(refresh_token));
  // With no usable token the logout is still sent, only without a Cookie header; set_cookie would
  // accept an empty value and add an empty header.
  if (!cookies.empty()) {
    if (auto ok = set_cookie(request, cookies); !ok) return fail(ok.error());
  }
  set_json_body(request, "{}");
  return request;
}

// A blank token is not filtered out here, unlike in verify_auth_session_request; the request is
// built with whatever it is given.
Result<net::HttpRequest> fetch_credits_balance_request(std::string_view base, std::string_view access_token) {
  auto request = backend_request("GET", std::string(base) + "/subscriptions/current");
  if (auto ok = set_cookie(request, cookie_header(access_token, std::nullopt)); !ok) return fail(ok.error());
  return request;
}

Result<void> check_assistant_operation(std::string_view operation) {
  const auto& ops = assistant_operations();
  if (std::find(ops.begin(), ops.end(), operation) != ops.end()) return {};
  std::string list;
  // The first name opens with a quote and later ones with a comma, a space and a quote, giving
  // "metaprompt", "coach" and so on without a trailing comma.
  for (auto op : ops) list += (list.empty() ? "\"" : ", \"") + std::string(op) + "\"";
  return fail("Unknown quill-assistant operation: '" + std::string(operation) + "'. Expected one of [" +
              list + "]");
}

Result<net::HttpRequest> quill_assistant_request(std::string_view base, std::string_view access_token,
                                                 std::string_view operation, const json& body) {
  // The operation becomes the last path segment as it stands. The listed names hold only letters
  // and hyphens, which is why check_assistant_operation has to come first.
  auto request = backend_request("POST", std::string(base) +
                                             "/gateway/quillory-registry-service/registry/quill-assistant/" +
                                             std::string(operation));
  if (auto ok = set_cookie(request, cookie_header(access_token, std::nullopt)); !ok) return fail(ok.error());
  set_json_body(request, to_json_text(body));
  return request;
}

Result<net::HttpRequest> telemetry_send_batch_request(std::string_view base,
                                                      const std::vector<json>& events) {
  auto request = backend_request("POST", std::string(base) + "/telemetry/events");
  // The inner braces form a key and value pair, so this is an object with one member, events,
  // holding an array; an empty batch gives an empty array. No cookie is set on this request.
  set_json_body(request, to_json_text(json{{"events", events}}));
  return request;
}

// ---- Reply readers ----

const JsonText& not_authenticated_json() {
  static const JsonText text = R"({"authenticated":false,"user":null})";
  return text;
}

Result<JsonText> read_start_desktop_auth_reply(const net::HttpResponse& response) {
  if (!net::is_success(response.status)) return fail(refused_text("Server error ", response));
  auto reply = read_json_reply(response);
  if (!reply) return fail(reply.error());
  ojson out;
  out["sessionId"] = string_member(*reply, "sessionId");
  out["loginUrl"] = string_member(*reply, "loginUrl");
  // string_member has already turned missing and wrongly typed values into empty strings, so this
  // one test covers those cases too.
  if (out["sessionId"].get_ref<const std::string&>().empty() ||
      out["loginUrl"].get_ref<const std::string&>().empty())
    return fail("Invalid desktop auth session response.");
  // Set after the test because it is not required: without it the answer holds an empty string.
  out["expiresAt"] = string_member(*reply, "expiresAt");
  return to_json_text(out);
}

Result<JsonText> read_poll_desktop_auth_reply(const net::HttpResponse& response) {
  // Gives the same four keys as an ordinary poll answer, with the tokens and the email null, so
  // both kinds of answer have one shape.
  auto final_status = [](const char* status) {
    ojson out;
    out["status"] = status;
    out["accessToken"] = nullptr;
    out["refreshToken"] = nullptr;
    out["userEmail"] = nullptr;
    return to_json_text(out);
  };
  // Tested before the success range: these two end the session whatever the body holds.
  if (response.status == 410) return final_status("expired");
  if (response.status == 404) return final_status("consumed");
  if (!net::is_success(response.status))
    return fail("Poll error " + std::to_string(response.status) + ": " + utf8_sanitize(response.body));
  auto reply = read_json_reply(response);
  if (!reply) return fail(reply.error());
  const json* status = member(&*reply, "status");
  ojson out;
  // A reply without a readable status counts as pending, not as an error. Even a body of [] gives
  // pending and three nulls, since member finds nothing in a non-object.
  out["status"] = status && status->is_string() ? status->get<std::string>() : std::string("pending");
  out["accessToken"] = optional_string_member(*reply, "accessToken");
  out["refreshToken"] = optional_string_member(*reply, "refreshToken");
  out["userEmail"] = optional_string_member(*reply, "userEmail");
  return to_json_text(out);
}

Result<JsonText> read_refresh_auth_token_reply(const net::HttpResponse& response) {
  if (!net::is_success(response.status)) return fail(refused_text("Refresh failed ", response));
  auto reply = read_json_reply(response);
  if (!reply) return fail(reply.error());
  return to_json_text(*reply);
}

Result<JsonText> read_verify_auth_session_reply(const net::HttpResponse& response) {
  // Every status outside the success range reads as signed out, a 500 as much as a 401. Only a
  // successful reply with a body that does not parse gives an error.
  if (!net::is_success(response.status)) return not_authenticated_json();
  auto reply = read_json_reply(response);
  if (!reply) return fail(reply.error());
  return to_json_text(*reply);
}

Result<JsonText> read_logout_auth_session_reply(const net::HttpResponse& response) {
  // A 401 means the backend does not accept the credentials, so they have no session left to end
  // and the answer is the same as after a successful logout.
  if (net::is_success(response.status) || response.status == 401) return JsonText("null");
  return fail(refused_text("Logout failed ", response));
}

Result<JsonText> read_fetch_credits_balance_reply(const net::HttpResponse& response) {
  if (!net::is_success(response.status)) return fail(refused_text("Server error ", response));
  auto reply = read_json_reply(response);
  if (!reply) return fail(reply.error());
  return credits_balance_json(read_credits_balance(*reply));
}

Result<JsonText> read_quill_assistant_reply(const net::HttpResponse& response) {
  // Every status is an answer; a body that is not JSON is simply absent.
  auto body = parse_json(response.body);
  // For example, status 429 with the plain text "slow down" gives {"status":429,"body":null}. A
  // body that is itself the JSON value null looks the same.
  return "{\"status\":" + std::to_string(response.status) +
         ",\"body\":" + (body ? to_json_text(*body) : "null") + "}";
}

Result<JsonText> read_telemetry_send_batch_reply(const net::HttpResponse& response) {
  // The bare status number is already valid JSON text, such as 202; the body is ignored and a
  // refusal is not turned into an error.
  return std::to_string(response.status);
}

// ---- Credits ----

double credit_number(const json* value) {
  if (!value) return 0;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) return 0;
  const auto& text = value->get_ref<const std::string&>();
  // This test must come before the conversion: g_ascii_strtod skips leading blanks, reads
  // hexadecimal and stops quietly at trailing text, so " 7" and "7 credits" would give 7 instead
  // of 0.
  if (!is_decimal_float_text(text)) return 0;
  // Locale-independent; overflow gives an infinity, like the text form says.
  return g_ascii_strtod(text.c_str(), nullptr);
}

CreditsBalance read_credits_balance(const json& reply) {
  const json* record = member(&reply, "data");
  // An empty array has no front element to read, so it becomes null; every lookup below then gives
  // 0.
  if (record && record->is_array()) record = record->empty() ? nullptr : &record->front();
  const json* tokens = member(record, "tokens");
  double plan = credit_number(member(tokens, "currentPlan"));
  double bought = credit_number(member(tokens, "purchased"));
  const double fallback = credit_number(member(record, "currentTokens"));
  // A NaN is not greater than 0 either.
  if (!(plan > 0) && !(bought > 0)) {
    // The fallback replaces both parts, so a negative purchase cannot lower it: plan 0, purchased
    // -2 and currentTokens 40 give 40, 0 and 40. If either part is above 0, both stay as read, and
    // a NaN in the other makes the total NaN, written as null.
    plan = fallback;
    bought = 0;
  }
  return {plan, bought, plan + bought};
}

// Put together by hand so that the numbers take the form number_text gives them: 40 is written as
// 40, not 40.0.
JsonText credits_balance_json(const CreditsBalance& b) {
  return "{\"currentPlan\":" + number_text(b.current_plan) + ",\"purchased\":" + number_text(b.purchased) +
         ",\"total\":" + number_text(b.total) + "}";
}

// ---- Assistant ----

const std::vector<std::string_view>& assistant_operations() {
  static const std::vector<std::string_view> ops = {
      "metaprompt",       "coach", "optimize", "optimize-for-cohort", "refine",
      "translate-syntax", "vary",  "explain",  "auto-name",           "auto-tag"};
  return ops;
}

// ---- I/O ----

void send_to_backend(AppState& state, Result<net::HttpRequest> request, ReplyReader read, Reply reply) {
  // This failure and the next are answered on the caller's thread, before the function returns, so
  // the caller must be ready for its reply to run at once.
  if (!request) return reply(fail("Network error: " + request.error()));
  if (!state.client) return reply(fail("Network error: the HTTP client is not available"));
  state.client->send(
      std::move(*request), [read, reply = std::move(reply)](Result<net::HttpResponse> response) {
        if (!response) return reply(fail("Network error: " + response.error()));
        // The readers take any body without throwing. Should one throw all the same, its text answers.
        auto answer = [&]() -> Result<JsonText> {
          // The try covers the reader alone. An exception from reply itself is not caught here and
          // so cannot lead to a second answer.
          try {
            return read(*response);
          } catch (...) {
            // The text has to be fetched inside the handler, while the exception is still current;
            // kDecodeError stands in when there is none.
            return fail("Internal error: " + current_exception_text().value_or(net::kDecodeError));
          }
        }();
        reply(std::move(answer));
      });
}

}  // namespace qy::account
