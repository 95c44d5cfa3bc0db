// The sign-in commands against the fake backend, through the dispatcher.
#include "account/command_table.h"

namespace qy::test {
namespace {

// The fake records targets with this prefix, while the routes passed to run() leave it out.
const std::string kBase = FakeBackend::kBasePath;

// Only the mode in the query varies; the body is an empty object whatever the page asked for.
std::string start_sent(const char* mode) {
  return "POST " + kBase + "/auth/desktop/session?mode=" + mode + " | Content-Type: application/json | {}";
}

// The keys stand in the order the command writes them and there are no extra members, so the same
// text serves as both the reply and the expected answer.
constexpr const char* kSession =
    R"({"sessionId":"s-1","loginUrl":"https://app.example/login?s=1","expiresAt":"2030-01-01T00:00:00Z"})";

// The mode is trimmed of Unicode white space and compared without regard to case. Only "signup"
// selects signup; everything else tried here, including an empty text and "sign up" with a blank
// inside, falls back to login instead of failing.
TEST_F(CommandTable, StartDesktopAuth) {
  const std::string ok_session = std::string("ok ") + kSession;
  // The status is checked before the body: a 500 with valid JSON is a server error, while a 204
  // without a body is a parse error. A session needs sessionId as a non-empty text and a loginUrl;
  // expiresAt may be missing or of another type and then becomes "". Accepted texts are passed on
  // untrimmed and extra members are dropped. Invalid UTF-8 is replaced by U+FFFD in the text of a
  // failed reply, but makes a successful reply unparseable. 599 has no standard reason phrase,
  // hence the placeholder in its message.
  run("start_desktop_auth", "POST", "/auth/desktop/session",
      {
          {"signup in capitals", {{"mode", "SignUp"}}, Json(200, kSession), ok_session, start_sent("signup")},
          {"signup with blanks",
           {{"mode", " signup\t"}},
           Json(200, kSession),
           ok_session,
           start_sent("signup")},
          {"signup with Unicode blanks",
           {{"mode", "\u3000signup\u00a0"}},
           Json(200, kSession),
           ok_session,
           start_sent("signup")},
          {"login in capitals", {{"mode", "LOGIN"}}, Json(200, kSession), ok_session, start_sent("login")},
          {"empty mode", {{"mode", ""}}, Json(200, kSession), ok_session, start_sent("login")},
          {"blank inside", {{"mode", "sign up"}}, Json(200, kSession), ok_session, start_sent("login")},
          {"other word", {{"mode", "register"}}, Json(200, kSession), ok_session, start_sent("login")},
          {"keys in record order, no expiresAt",
           {{"mode", "login"}},
           Json(201, R"({"loginUrl":"l","sessionId":"s"})"),
           R"(ok {"sessionId":"s","loginUrl":"l","expiresAt":""})",
           start_sent("login")},
          {"expiresAt a number",
           {{"mode", "login"}},
           Json(200, R"({"sessionId":"s","loginUrl":"l","expiresAt":123,"extra":true})"),
           R"(ok {"sessionId":"s","loginUrl":"l","expiresAt":""})",
           start_sent("login")},
          {"values untrimmed",
           {{"mode", "login"}},
           Json(200, R"({"sessionId":" s ","loginUrl":" l","expiresAt":" "})"),
           R"(ok {"sessionId":" s ","loginUrl":" l","expiresAt":" "})",
           start_sent("login")},
          {"empty sessionId",
           {{"mode", "login"}},
           Json(200, R"({"sessionId":"","loginUrl":"l"})"),
           "error Invalid desktop auth session response.",
           start_sent("login")},
          {"numeric sessionId",
           {{"mode", "login"}},
           Json(200, R"({"sessionId":7,"loginUrl":"l"})"),
           "error Invalid desktop auth session response.",
           start_sent("login")},
          {"no loginUrl",
           {{"mode", "login"}},
           Json(200, R"({"sessionId":"s"})"),
           "error Invalid desktop auth session response.",
           start_sent("login")},
          {"reply an array",
           {{"mode", "login"}},
           Json(200, "[1]"),
           "error Invalid desktop auth session response.",
           start_sent("login")},
          {"500",
           {{"mode", "login"}},
           Json(500, R"({"error":"boom"})"),
           R"(error Server error 500 Internal Server Error: {"error":"boom"})",
           start_sent("login")},
          {"503 HTML",
           {{"mode", "login"}},
           Html(503),
           std::string("error Server error 503 Service Unavailable: ") + kHtmlBody,
           start_sent("login")},
          {"599 empty",
           {{"mode", "login"}},
           Empty(599),
           "error Server error 599 <unknown status code>: ",
           start_sent("login")},
          {"401 not UTF-8",
           {{"mode", "login"}},
           NotUtf8(401),
           std::string("error Server error 401 Unauthorized: ") + kNotUtf8Text,
           start_sent("login")},
          {"204 empty", {{"mode", "login"}}, Empty(204), "error Parse error: *", start_sent("login")},
          {"200 invalid JSON",
           {{"mode", "login"}},
           Json(200, "{\"sessionId\":"),
           "error Parse error: *",
           start_sent("login")},
          {"200 HTML", {{"mode", "login"}}, Html(200), "error Parse error: *", start_sent("login")},
          {"200 JSON with invalid UTF-8",
           {{"mode", "login"}},
           Json(200, "{\"sessionId\":\"\xFF\",\"loginUrl\":\"l\"}"),
           "error Parse error: *",
           start_sent("login")},
      });
}

// Polling turns two HTTP errors into ordinary states: 410 is "expired" and 404 is "consumed",
// whatever their bodies say. Even a 410 that carries a token answers with null tokens. Other error
// statuses fail the command.
TEST_F(CommandTable, PollDesktopAuth) {
  const std::string sent = "GET " + kBase + "/auth/desktop/session/sess-1";
  const json id = {{"sessionId", "sess-1"}};
  // The end of an answer without tokens, closing brace included; rows put the status in front of
  // it.
  const std::string nulls = R"("accessToken":null,"refreshToken":null,"userEmail":null})";
  // A status that is missing or not a text reads as "pending", but an empty text is kept. The
  // other three members are null unless they are texts, so "" stays "" while 7 becomes null. Error
  // messages hold the bare code, without the reason phrase the other sign-in commands add. The
  // last row needs its own route: the id is not escaped, so "?c=1" becomes the query and the fake
  // is matched on the path up to "a/b".
  run("poll_desktop_auth", "GET", "/auth/desktop/session/sess-1",
      {
          {"completed", id,
           Json(
               200,
               R"({"status":"completed","accessToken":"a","refreshToken":"r","userEmail":"e@x.test","n":1})"),
           R"(ok {"status":"completed","accessToken":"a","refreshToken":"r","userEmail":"e@x.test"})", sent},
          {"empty object", id, Json(200, "{}"), R"(ok {"status":"pending",)" + nulls, sent},
          {"array", id, Json(200, R"([{"status":"completed"}])"), R"(ok {"status":"pending",)" + nulls, sent},
          {"numeric status", id, Json(200, R"({"status":5})"), R"(ok {"status":"pending",)" + nulls, sent},
          {"empty status kept", id, Json(200, R"({"status":""})"), R"(ok {"status":"",)" + nulls, sent},
          {"empty token stays empty, odd ones null", id,
           Json(200, R"({"status":"pending","accessToken":"","refreshToken":7,"userEmail":null})"),
           R"(ok {"status":"pending","accessToken":"","refreshToken":null,"userEmail":null})", sent},
          {"410 whatever the body", id, Json(410, R"({"status":"completed","accessToken":"a"})"),
           R"(ok {"status":"expired",)" + nulls, sent},
          {"410 HTML", id, Html(410), R"(ok {"status":"expired",)" + nulls, sent},
          {"404", id, Json(404, R"({"status":"pending"})"), R"(ok {"status":"consumed",)" + nulls, sent},
          {"503 bare code", id, BackendReply::text(503, "down"), "error Poll error 503: down", sent},
          {"500 not UTF-8", id, NotUtf8(500), std::string("error Poll error 500: ") + kNotUtf8Text, sent},
          {"401 empty", id, Empty(401), "error Poll error 401: ", sent},
          {"599", id, BackendReply::text(599, "x"), "error Poll error 599: x", sent},
          {"204 empty", id, Empty(204), "error Parse error: *", sent},
          {"200 HTML", id, Html(200), "error Parse error: *", sent},
          {"id put into the path as it is",
           {{"sessionId", "a/b?c=1"}},
           Json(200, R"({"status":"pending"})"),
           R"(ok {"status":"pending",)" + nulls,
           "GET " + kBase + "/auth/desktop/session/a/b?c=1",
           "/auth/desktop/session/a/b"},
      });
}

// The token travels twice, in the cookie and in the JSON body. A blank token is left out of the
// body, which becomes {}, yet the cookie is still sent with the blank value.
TEST_F(CommandTable, RefreshAuthToken) {
  // Stops right after the equals sign so that each row can append its own token, or nothing for
  // the empty one.
  const std::string head = "POST " + kBase + "/auth/refresh | Cookie: refreshToken=";
  const std::string type = " | Content-Type: application/json | ";
  const json tok = {{"refreshToken", "r-1"}};
  const std::string sent = head + "r-1" + type + R"({"refreshToken":"r-1"})";
  // Blankness is only tested, never trimmed away: " r-2" keeps its leading blank in both places. A
  // successful reply may be any JSON value and is passed through whole; object keys come out
  // sorted, while arrays keep their order.
  run("refresh_auth_token", "POST", "/auth/refresh",
      {
          {"empty token: cookie and empty object",
           {{"refreshToken", ""}},
           Json(200, R"({"accessToken":"n"})"),
           R"(ok {"accessToken":"n"})",
           head + type + "{}"},
          {"blank token: empty object",
           {{"refreshToken", "\u3000"}},
           Json(200, "{}"),
           "ok {}",
           head + "\u3000" + type + "{}"},
          {"leading blank kept in cookie and body",
           {{"refreshToken", " r-2"}},
           Json(200, "{}"),
           "ok {}",
           head + " r-2" + type + R"({"refreshToken":" r-2"})"},
          {"reply passed through", tok,
           Json(200, R"({"z":1,"data":{"tokens":{"access_token":"a"}},"a":[1,2]})"),
           R"(ok {"a":[1,2],"data":{"tokens":{"access_token":"a"}},"z":1})", sent},
          {"reply a text", tok, Json(200, R"("fine")"), R"(ok "fine")", sent},
          {"401", tok, Json(401, R"({"error":"expired"})"),
           R"(error Refresh failed 401 Unauthorized: {"error":"expired"})", sent},
          {"500 HTML", tok, Html(500),
           std::string("error Refresh failed 500 Internal Server Error: ") + kHtmlBody, sent},
          {"599 not UTF-8", tok, NotUtf8(599),
           std::string("error Refresh failed 599 <unknown status code>: ") + kNotUtf8Text, sent},
          {"200 empty", tok, Empty(200), "error Parse error: *", sent},
          {"200 invalid JSON", tok, Json(200, "{]"), "error Parse error: *", sent},
      });
}

// Error statuses mean "not signed in" here, not a failed command: 401, 404 and 500 give the same
// answer as a blank token. Only a successful reply that is not JSON is reported as an error.
TEST_F(CommandTable, VerifyAuthSession) {
  // Also the answer for a blank token, which is decided without asking the backend.
  const std::string not_auth = R"(ok {"authenticated":false,"user":null})";
  const std::string sent = "GET " + kBase + "/auth/verify | Cookie: accessToken=acc-1";
  const json tok = {{"accessToken", "acc-1"}};
  // The first three rows expect no request, so their scripted 200 must stay unused. A token that
  // is not blank is sent exactly as given, with its leading blank. The 401 row holds a user in its
  // body to show that the body of a failed reply is ignored.
  run("verify_auth_session", "GET", "/auth/verify",
      {
          {"empty token: no request", {{"accessToken", ""}}, Json(200, "{}"), not_auth, ""},
          {"blank token: no request", {{"accessToken", " \t\n"}}, Json(200, "{}"), not_auth, ""},
          {"Unicode blank token: no request", {{"accessToken", "\u2003"}}, Json(200, "{}"), not_auth, ""},
          {"reply passed through", tok,
           Json(200, R"({"user":{"id":"u","companyID":"c"},"authenticated":true})"),
           R"(ok {"authenticated":true,"user":{"companyID":"c","id":"u"}})", sent},
          {"token sent untrimmed",
           {{"accessToken", " acc-2"}},
           Json(200, "[]"),
           "ok []",
           "GET " + kBase + "/auth/verify | Cookie: accessToken= acc-2"},
          {"401", tok, Json(401, R"({"user":{"id":"u"}})"), not_auth, sent},
          {"500", tok, Html(500), not_auth, sent},
          {"404", tok, Empty(404), not_auth, sent},
          {"204 empty", tok, Empty(204), "error Parse error: *", sent},
          {"200 HTML", tok, Html(200), "error Parse error: *", sent},
      });
}

// Both tokens are optional, and one that is missing, null or blank is left out of the cookie. With
// neither left, the request goes out without a cookie, but it is still sent.
TEST_F(CommandTable, LogoutAuthSession) {
  // Split from the tail because summary() lists the cookie before the content type, so a row can
  // insert its cookie between the two.
  const std::string head = "POST " + kBase + "/auth/logout";
  const std::string tail = " | Content-Type: application/json | {}";
  // Unlike verify and refresh, logout trims the tokens: " a-1 " is sent as a-1. The access token
  // comes first whatever the order of the arguments. A 401 counts as success, just like a 2xx, and
  // neither body is read, so "{oops" does no harm. The other statuses tried, 404, 500 and 503,
  // fail with the reason phrase and the body.
  run("logout_auth_session", "POST", "/auth/logout",
      {
          {"no tokens: no cookie", json::object(), Empty(204), "ok null", head + tail},
          {"null tokens",
           {{"accessToken", nullptr}, {"refreshToken", nullptr}},
           Empty(200),
           "ok null",
           head + tail},
          {"blank tokens", {{"accessToken", "  "}, {"refreshToken", ""}}, Empty(200), "ok null", head + tail},
          {"both trimmed, access first",
           {{"refreshToken", "\tr-1\n"}, {"accessToken", " a-1 "}},
           Empty(200),
           "ok null",
           head + " | Cookie: accessToken=a-1; refreshToken=r-1" + tail},
          {"refresh only",
           {{"refreshToken", "r-1"}},
           Empty(200),
           "ok null",
           head + " | Cookie: refreshToken=r-1" + tail},
          {"access only",
           {{"accessToken", "a-1"}},
           Empty(200),
           "ok null",
           head + " | Cookie: accessToken=a-1" + tail},
          {"401 counts as done",
           {{"accessToken", "a-1"}},
           Json(401, "{}"),
           "ok null",
           head + " | Cookie: accessToken=a-1" + tail},
          {"2xx body not read",
           {{"accessToken", "a-1"}},
           Json(200, "{oops"),
           "ok null",
           head + " | Cookie: accessToken=a-1" + tail},
          {"500",
           {{"accessToken", "a-1"}},
           BackendReply::text(500, "boom"),
           "error Logout failed 500 Internal Server Error: boom",
           head + " | Cookie: accessToken=a-1" + tail},
          {"404 empty", json::object(), Empty(404), "error Logout failed 404 Not Found: ", head + tail},
          {"503 not UTF-8", json::object(), NotUtf8(503),
           std::string("error Logout failed 503 Service Unavailable: ") + kNotUtf8Text, head + tail},
      });
}

}  // namespace
}  // namespace qy::test
