// What the backend commands do around the replies: redirects, no answer, an unreachable backend, slow
// replies, tokens that cannot travel in a header, argument errors, and the built requests themselves.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "account/command_table.h"
#include "util/json_util.h"
#include "util/text.h"

namespace qy::test {
namespace {

const std::string kBase = FakeBackend::kBasePath;

// A port on 127.0.0.1 that nothing listens on.
int dead_port() {
  // Port 0 in the zeroed address lets the kernel choose a free port, and `getsockname` reads which
  // one it was. The socket is bound but never listens, so connecting to that port is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Points the backend base address elsewhere for one test.
class BaseUrlOverride {
 public:
  // The initializer reads the address before the body replaces it, so `saved_` holds the old one.
  // The setting is an environment variable and applies to the whole process until the destructor
  // runs.
  explicit BaseUrlOverride(const std::string& url) : saved_(account::backend_base_url()) {
    setenv(account::kBackendBaseUrlSetting, url.c_str(), 1);
  }
  ~BaseUrlOverride() { setenv(account::kBackendBaseUrlSetting, saved_.c_str(), 1); }

 private:
  std::string saved_;
};

TEST_F(AccountTest, RequestsWithCookiesDoNotFollowRedirects) {
  // Each reply is a redirect to a page that would answer with success. The expected answers show
  // what each command makes of the bare redirect: verify reports a signed-out session, the
  // assistant passes the status on, and the others fail with status and body.
  struct Case {
    const char* command;
    json args;
    const char* method;
    const char* path;
    const char* answer;
  } cases[] = {
      {"verify_auth_session",
       {{"accessToken", "a"}},
       "GET",
       "/auth/verify",
       R"(ok {"authenticated":false,"user":null})"},
      {"refresh_auth_token",
       {{"refreshToken", "r"}},
       "POST",
       "/auth/refresh",
       "error Refresh failed 307 Temporary Redirect: moved"},
      {"logout_auth_session",
       {{"accessToken", "a"}},
       "POST",
       "/auth/logout",
       "error Logout failed 302 Found: moved"},
      {"fetch_credits_balance",
       {{"accessToken", "a"}},
       "GET",
       "/subscriptions/current",
       "error Server error 302 Found: moved"},
      {"quill_assistant_invoke",
       {{"accessToken", "a"}, {"operation", "coach"}, {"body", 1}},
       "POST",
       "/gateway/quillory-registry-service/registry/quill-assistant/coach",
       R"(ok {"status":302,"body":null})"},
  };
  for (const auto& c : cases) {
    backend().reset();
    // A client that follows a 307 repeats the POST, while after a 302 it may switch to GET. That
    // is why `/elsewhere` answers both methods: whichever way a redirect were followed, it would
    // show up as a second request.
    const bool temporary = std::string(c.command) == "refresh_auth_token";
    backend().on(c.method, c.path, BackendReply::redirect(temporary ? 307 : 302, kBase + "/elsewhere"));
    backend().on("GET", "/elsewhere", Json(200, R"({"authenticated":true,"user":{"id":"u"}})"));
    backend().on("POST", "/elsewhere", Json(200, R"({"authenticated":true,"user":{"id":"u"}})"));
    EXPECT_EQ(shown(call(c.command, c.args)), c.answer) << c.command;
    EXPECT_EQ(backend().request_count(), 1u) << c.command << " followed the redirect:\n"
                                             << sent_summary(backend());
  }
}

TEST_F(AccountTest, RequestsWithoutCookiesFollowRedirects) {
  // Polling carries the session id in the path and no cookie, so its redirect is followed. The
  // final reply lacks two of the fields, and the answer fills them with null.
  backend().on("GET", "/auth/desktop/session/s",
               BackendReply::redirect(302, kBase + "/auth/desktop/session/t"));
  backend().on("GET", "/auth/desktop/session/t", Json(200, R"({"status":"completed","accessToken":"a"})"));
  EXPECT_EQ(shown(call("poll_desktop_auth", {{"sessionId", "s"}})),
            R"(ok {"status":"completed","accessToken":"a","refreshToken":null,"userEmail":null})");
  // The summary lists both requests in order, and neither shows a cookie.
  EXPECT_EQ(sent_summary(backend()),
            "GET " + kBase + "/auth/desktop/session/s\nGET " + kBase + "/auth/desktop/session/t");
}

TEST_F(AccountTest, NoAnswerWithinTheClientLimitIsANetworkError) {
  // This invoker has its own state with a limit of 300 ms, far below the 20 seconds passed to each
  // call, so the client's limit is what ends a hanging request.
  Invoker quick(account_state(std::chrono::milliseconds(300)));
  struct Case {
    const char* command;
    json args;
    const char* method;
    const char* path;
  } cases[] = {
      {"verify_auth_session", {{"accessToken", "SECRET-A"}}, "GET", "/auth/verify"},
      {"start_desktop_auth", {{"mode", "login"}}, "POST", "/auth/desktop/session"},
      {"telemetry_send_batch", {{"events", {1}}}, "POST", "/telemetry/events"},
      {"quill_assistant_invoke",
       {{"accessToken", "SECRET-A"}, {"operation", "vary"}, {"body", 1}},
       "POST",
       "/gateway/quillory-registry-service/registry/quill-assistant/vary"},
  };
  for (const auto& c : cases) {
    backend().reset();
    backend().on(c.method, c.path, BackendReply::hang());
    auto r = quick.call(c.command, c.args, std::chrono::seconds(20));
    expect_answer("error Network error: *", r, c.command);
    if (!r) {
      // The error text may name the failure but must not repeat the token that was sent.
      EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
    }
    // Exactly one request also means that a timeout is not followed by another try.
    EXPECT_EQ(backend().request_count(), 1u) << c.command;
  }
}

TEST_F(AccountTest, UnreachableBackend) {
  BaseUrlOverride dead("http://127.0.0.1:" + std::to_string(dead_port()) + "/v1/quillory");
  expect_answer("error Network error: *", call("verify_auth_session", {{"accessToken", "a"}}), "verify");
  expect_answer("error Network error: *", call("telemetry_send_batch", {{"events", {1}}}), "telemetry");
  // Logout without any token still sends its request, so it fails here like the others.
  expect_answer("error Network error: *", call("logout_auth_session", json::object()), "logout");
  // An empty batch costs no request, so it cannot fail either.
  EXPECT_EQ(shown(call("telemetry_send_batch", {{"events", json::array()}})), "ok 204");
}

TEST_F(AccountTest, UnparsableBaseAddressIsANetworkErrorAndSendsNothing) {
  BaseUrlOverride bad("no address at all");
  expect_answer("error Network error: *", call("start_desktop_auth", {{"mode", "login"}}), "start");
  // The override replaces the address of the fake backend, so this count shows that the call did
  // not fall back to the usual one.
  EXPECT_EQ(backend().request_count(), 0u);
}

TEST_F(AccountTest, SlowReplyHoldsUpNoOtherCall) {
  backend().on("GET", "/auth/verify", [] {
    auto r = Json(200, R"({"authenticated":true})");
    r.delay = std::chrono::milliseconds(1500);
    return r;
  }());
  backend().on("POST", "/telemetry/events", Empty(202));
  // Each call takes the next number once its answer is there: telemetry should get 1 and verify 2.
  std::atomic<int> order{0};
  int verify_done = 0, telemetry_done = 0;
  auto slow = std::async(std::launch::async, [&] {
    auto r = call("verify_auth_session", {{"accessToken", "a"}});
    verify_done = ++order;
    return r;
  });
  // Waits until the verify request has reached the backend. Without this, telemetry might be sent
  // first and the test would pass without any overlap.
  ASSERT_TRUE(backend().wait_for_requests(1));
  auto quick = call("telemetry_send_batch", {{"events", {1}}});
  telemetry_done = ++order;
  EXPECT_EQ(shown(quick), "ok 202");
  // `get` waits for the other thread to finish, so `verify_done` is set and can be read without a
  // race in the comparison below.
  EXPECT_EQ(shown(slow.get()), R"(ok {"authenticated":true})");
  EXPECT_LT(telemetry_done, verify_done);
}

TEST_F(AccountTest, TokenWithAControlCharacterSendsNothing) {
  // Covers line feed, carriage return, 0x01, DEL and NUL. In the logout case the access token is
  // fine, so one bad token is enough to stop the request. The length 12 keeps the NUL inside the
  // string: 6 letters, the NUL, 5 letters.
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"refresh_auth_token", {{"refreshToken", "SECRET\nTOKEN"}}},
      {"verify_auth_session", {{"accessToken", "SECRET\rTOKEN"}}},
      {"logout_auth_session", {{"accessToken", "ok"}, {"refreshToken", "SECRET\x01TOKEN"}}},
      {"fetch_credits_balance", {{"accessToken", "SECRET\x7FTOKEN"}}},
      {"quill_assistant_invoke",
       {{"accessToken", std::string("SECRET\0TOKEN", 12)}, {"operation", "coach"}, {"body", 1}}},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    expect_answer("error Network error: *", r, c.command);
    if (!r) {
      EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
    }
  }
  EXPECT_EQ(backend().request_count(), 0u) << sent_summary(backend());
  // A tab is no control character here: it travels.
  backend().on("GET", "/auth/verify", Json(200, "{}"));
  // The tab lies inside the token and arrives unchanged in the cookie.
  EXPECT_EQ(shown(call("verify_auth_session", {{"accessToken", "a\tb"}})), "ok {}");
  EXPECT_EQ(sent_summary(backend()), "GET " + kBase + "/auth/verify | Cookie: accessToken=a\tb");
}

TEST_F(AccountTest, ArgumentErrorsSendNothing) {
  // A missing key and a null are told apart in the error text. The braces around `"a", 1` build an
  // object, hence "map", whereas `{1}` in the other tests builds an array. Logout may omit its
  // access token, but one of the wrong type is still an error.
  struct Case {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"start_desktop_auth", json::object(),
       "invalid args `mode` for command `start_desktop_auth`: command start_desktop_auth missing required "
       "key mode"},
      {"start_desktop_auth",
       {{"mode", nullptr}},
       "invalid args `mode` for command `start_desktop_auth`: invalid type: null, expected a string"},
      {"quill_assistant_invoke",
       {{"accessToken", "a"}, {"operation", "coach"}},
       "invalid args `body` for command `quill_assistant_invoke`: command quill_assistant_invoke missing "
       "required key "
       "body"},
      {"telemetry_send_batch",
       {{"events", {{"a", 1}}}},
       "invalid args `events` for command `telemetry_send_batch`: invalid type: map, expected a sequence"},
      {"telemetry_send_batch", json::object(),
       "invalid args `events` for command `telemetry_send_batch`: command telemetry_send_batch missing "
       "required key "
       "events"},
      {"logout_auth_session",
       {{"accessToken", 5}},
       "invalid args `accessToken` for command `logout_auth_session`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(call(c.command, c.args)), std::string("error ") + c.error);
  EXPECT_EQ(backend().request_count(), 0u) << sent_summary(backend());
}

TEST_F(AccountTest, BodiesAnswerExactlyOnce) {
  backend().on("GET", "/auth/verify", Json(200, "{}"));
  // The bodies are called directly with the shared state, without the invoker, so that a second
  // answer would reach these callbacks and be counted.
  auto state = shared_invoker().state();
  std::atomic<int> answers{0};
  std::promise<void> first;
  auto reply = [&](Result<JsonText>) {
    // Only the first answer sets the promise, since setting it twice would throw; any further one
    // just raises the count.
    if (++answers == 1) first.set_value();
  };
  verify_auth_session(*state, "a", reply);
  ASSERT_EQ(first.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::promise<void> second;
  auto reply2 = [&](Result<JsonText>) {
    // The count goes on from the first call. Had that call already answered twice, this reply
    // would make it 3, the promise would stay unset and the wait below would fail.
    if (++answers == 2) second.set_value();
  };
  verify_auth_session(*state, "SECRET\nX", reply2);  // answered without a request
  ASSERT_EQ(second.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Gives a surplus answer time to arrive before the final count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(answers.load(), 2);
}

// The readers never throw for a body (any bytes, any shape); should one throw all the same, the call is
// answered once with the reader's failure, not with a network error.
TEST_F(AccountTest, AReaderThatThrowsAnswersOnceWithAnInternalError) {
  backend().on("GET", "/auth/verify", Json(200, "{}"));
  auto state = shared_invoker().state();
  struct Case {
    const char* name;
    account::ReplyReader read;
    const char* answer;
  };
  // The second case is the counterpart of the first: the same path with a reader that returns
  // normally, so the error in the first can only come from the exception.
  const Case cases[] = {
      {"exception", [](const net::HttpResponse&) -> Result<JsonText> { throw std::runtime_error("unreadable"); },
       "error Internal error: unreadable"},
      {"reads", [](const net::HttpResponse& r) -> Result<JsonText> { return std::to_string(r.status); },
       "ok 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::vector<std::string> answers;
    CallTracker tracker;
    auto request = account::verify_auth_session_request(account::backend_base_url(), "a");
    // Two things are checked: that there is a request at all, which is not so for a blank token,
    // and that building it succeeded. Only then may it be unwrapped twice below.
    ASSERT_TRUE(request && *request);
    account::send_to_backend(*state, std::move(**request), c.read, answer_once([&](Result<JsonText> r) {
      std::lock_guard lock(m);
      answers.push_back(shown(r));
    }, "verify_auth_session", &tracker));
    // The answers are read only once the tracker reports that nothing is pending. The lock is
    // there because the callback may run on another thread.
    ASSERT_TRUE(tracker.wait_idle(std::chrono::seconds(20)));
    std::lock_guard lock(m);
    // Comparing the whole list checks the text and the number of answers at once; a second answer
    // would make it longer.
    EXPECT_EQ(answers, std::vector<std::string>{c.answer});
  }
}

// Hostile bodies under every status class: each reader gives an answer that is one JSON value, or an
// error text, and never throws.
TEST(BackendReplies, EveryReaderTakesAnyBodyWithoutThrowing) {
  // Among them are an empty body, bytes that are not UTF-8, a two-byte character cut short, fields
  // of the wrong type, 1e400, which is beyond a double, 501 opening brackets with one closing,
  // half a surrogate pair, and 2^64, one more than an unsigned 64-bit integer holds.
  const std::string bodies[] = {
      "", "\xff\xfe", "{\"sessionId\":\"\xc3\",\"loginUrl\":\"x\"}", "{\"sessionId\":\"s\xff\",\"loginUrl\":\"u\"}",
      "{\"status\":5,\"accessToken\":[1],\"userEmail\":{}}", "{\"data\":[{\"tokens\":{\"currentPlan\":1e400}}]}",
      "{\"data\":{\"currentTokens\":\"nan\"}}", "[" + std::string(500, '[') + "]", "{\"a\":\"\\ud800\"}",
      "{\"key\":\"\\u00e9\",\"n\":18446744073709551616}",
  };
  const account::ReplyReader readers[] = {
      account::read_start_desktop_auth_reply,    account::read_poll_desktop_auth_reply,
      account::read_refresh_auth_token_reply,    account::read_verify_auth_session_reply,
      account::read_logout_auth_session_reply,   account::read_fetch_credits_balance_reply,
      account::read_quill_assistant_reply,       account::read_telemetry_send_batch_reply,
  };
  // Every status is combined with every body and every reader: 5 times 10 times 8, or 400 calls.
  for (const long status : {200L, 401L, 404L, 410L, 500L}) {
    for (const auto& body : bodies) {
      net::HttpResponse response;
      response.status = status;
      response.body = body;
      for (size_t i = 0; i < std::size(readers); ++i) {
        // The raw body may hold invalid UTF-8, so it is cleaned before it goes into the trace
        // message.
        SCOPED_TRACE("status " + std::to_string(status) + ", reader #" + std::to_string(i) + ", body " +
                     utf8_sanitize(body));
        // Starts as a failure only because the variable must exist before the assignment inside
        // the macro.
        Result<JsonText> answer = fail("");
        ASSERT_NO_THROW(answer = readers[i](response));
        if (answer) {
          // A success must be valid JSON whatever the body was; for an error, not throwing is all
          // that is asked here.
          EXPECT_TRUE(parse_json(*answer)) << *answer;
        }
      }
    }
  }
}

// The requests as built, where the wire cannot show them: blanks at the end of a header value, and
// whether a redirect may be followed.
TEST(BackendRequests, AreBuiltExactly) {
  using H = std::vector<std::pair<std::string, std::string>>;
  const std::string b = "https://b.test/v1/quillory";
  const H json_type = {{"Content-Type", "application/json"}};
  // The mode is trimmed and lowercased, but session id, access and refresh tokens keep their
  // blanks, except in logout, which trims them, no-break spaces included, and leaves out a blank
  // one. A blank refresh token disappears from the body but not from the cookie. The assistant's
  // body comes out with sorted keys and no spaces, because the JSON library keeps objects ordered
  // by key.
  struct Case {
    const char* name;
    Result<net::HttpRequest> built;
    const char* method;
    std::string url;
    // Compared as a list, so the order counts as well: the cookie comes before the content type.
    H headers;
    std::string body;
    // False exactly where a cookie is sent. Logout shows both sides: without usable tokens it has
    // no cookie and may follow, with them it may not.
    bool follow;
  } cases[] = {
      {"start", account::start_desktop_auth_request(b, " SIGNUP "), "POST",
       b + "/auth/desktop/session?mode=signup", json_type, "{}", true},
      {"poll",
       account::poll_desktop_auth_request(b, " s "),
       "GET",
       b + "/auth/desktop/session/ s ",
       {},
       "",
       true},
      {"refresh with blanks",
       account::refresh_auth_token_request(b, " r "),
       "POST",
       b + "/auth/refresh",
       {{"Cookie", "refreshToken= r "}, {"Content-Type", "application/json"}},
       R"({"refreshToken":" r "})",
       false},
      {"refresh blank",
       account::refresh_auth_token_request(b, "  "),
       "POST",
       b + "/auth/refresh",
       {{"Cookie", "refreshToken=  "}, {"Content-Type", "application/json"}},
       "{}",
       false},
      {"verify",
       *account::verify_auth_session_request(b, " a "),
       "GET",
       b + "/auth/verify",
       {{"Cookie", "accessToken= a "}},
       "",
       false},
      {"logout without tokens", account::logout_auth_session_request(b, std::nullopt, " "), "POST",
       b + "/auth/logout", json_type, "{}", true},
      {"logout trimmed",
       account::logout_auth_session_request(b, " a ", "\u00a0r\u00a0"),
       "POST",
       b + "/auth/logout",
       {{"Cookie", "accessToken=a; refreshToken=r"}, {"Content-Type", "application/json"}},
       "{}",
       false},
      {"credits",
       account::fetch_credits_balance_request(b, " a "),
       "GET",
       b + "/subscriptions/current",
       {{"Cookie", "accessToken= a "}},
       "",
       false},
      {"assistant",
       account::quill_assistant_request(b, "", "refine", json::parse(R"({"z":[1, 2], "a":"x"})")),
       "POST",
       b + "/gateway/quillory-registry-service/registry/quill-assistant/refine",
       {{"Cookie", "accessToken="}, {"Content-Type", "application/json"}},
       R"({"a":"x","z":[1,2]})",
       false},
      {"telemetry", account::telemetry_send_batch_request(b, {json("e"), json(nullptr)}), "POST",
       b + "/telemetry/events", json_type, R"({"events":["e",null]})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stop the test on failure, as the checks below read through `built`, which holds no
    // request then.
    ASSERT_TRUE(c.built) << c.built.error();
    EXPECT_EQ(c.built->method, c.method);
    EXPECT_EQ(c.built->url, c.url);
    EXPECT_EQ(c.built->headers, c.headers);
    EXPECT_EQ(c.built->body, c.body);
    EXPECT_EQ(c.built->follow_redirects, c.follow);
  }
  // An ideographic space and a tab make a blank token, for which there is no request at all rather
  // than a failed one. The token " a " above is not blank and goes out untrimmed.
  EXPECT_FALSE(account::verify_auth_session_request(b, "\u3000\t").has_value());
}

}  // namespace
}  // namespace qy::test
