// The shared HTTP client against the fake server on 127.0.0.1: what goes out, what comes back, and the
// error text of each failure class.
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_provider.h"
#include "runtime/runtime.h"

namespace qy::test {
namespace {

using namespace std::chrono_literals;
using net::HttpClient;
using net::HttpRequest;
using net::HttpResponse;

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
  // Port 0 in the zeroed address lets the kernel pick a free port at the bind, and getsockname
  // reads back which one it was. The socket is closed without a listen, so a later connect to that
  // number is refused instead of left hanging.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Builds the JSON POST most tests start from; they append headers or set flags on the result. Its
// one Content-Type header matters to the redirect tests, which check whether it survives a change
// of method.
HttpRequest post(std::string url, std::string body = "{}") {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

// Codes with a known reason phrase give "code phrase". The last three rows pin the fallback: 599,
// 299 and even 0 keep their number and get a fixed placeholder, so no code yields an empty text.
TEST(StatusText, CodeAndReasonPhrase) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {422, "422 Unprocessable Entity"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {0, "0 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(net::status_text(code), text) << code;
}

// The text is cut at the first "?" or "#", and a "user:pw@" part before the host goes too. The
// last row shows that input which is no URL at all still loses its query: "not a url?key=SECRET"
// becomes "not a url".
TEST(UrlForError, LeavesOutQueryFragmentAndCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:1/v1/chat/completions", "http://127.0.0.1:1/v1/chat/completions"},
      {"https://g.example/v1beta/models/m:generateContent?key=SECRET",
       "https://g.example/v1beta/models/m:generateContent"},
      {"https://h.example/a?x=1#frag", "https://h.example/a"},
      {"https://user:pw@h.example/a", "https://h.example/a"},
      {"not a url?key=SECRET", "not a url"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(net::url_for_error(in), out) << in;
}

TEST(HttpClient, SendsExactlyWhatWasAskedAndReadsTheReply) {
  FakeProvider fake;
  FakeReply reply = FakeReply::json(R"({"ok":true})", 201);
  reply.headers.emplace_back("X-Reply", "yes");
  fake.on("POST", "/v1/thing", reply);
  HttpClient client;
  // Both the target and the body would change if the client normalised them: "%2F" must not be
  // decoded to "/", and the keys "b" before "a" must not be sorted by a parse and dump.
  auto req = post(fake.origin() + "/v1/thing?a=1&b=%2F", R"({"b":1,"a":2})");
  req.headers.emplace_back("Authorization", "Bearer k");
  // A tab is the one control character this suite expects to pass in a header value; newline, 0x01
  // and 0x7F are refused in RequestsThatCannotBeBuiltSendNothing.
  req.headers.emplace_back("X-Tab", "a\tb");
  auto r = client.send_sync(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_FALSE(r->body_error);
  bool saw = false;
  // Reply headers are a list of name and value pairs, so the test scans it and leaves room for
  // headers it did not ask for.
  for (const auto& [n, v] : r->headers) saw = saw || (n == "X-Reply" && v == "yes");
  EXPECT_TRUE(saw);

  const auto got = fake.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/v1/thing?a=1&b=%2F");
  EXPECT_EQ(got[0].body, R"({"b":1,"a":2})");
  EXPECT_EQ(got[0].header("Authorization"), "Bearer k");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].header("X-Tab"), "a\tb");
  // An "Expect: 100-continue" header would make the exchange wait for an interim reply before the
  // body is sent, so the client must not add one on its own.
  EXPECT_FALSE(got[0].header("Expect"));
}

TEST(HttpClient, GetCarriesNoBodyAndNoContentType) {
  FakeProvider fake;
  fake.on("GET", "/models", FakeReply::json("[]"));
  HttpClient client;
  // Only the URL is set, so this also pins the defaults of HttpRequest: method GET, no body and no
  // headers of its own.
  HttpRequest req;
  req.url = fake.origin() + "/models";
  auto r = client.send_sync(req);
  ASSERT_TRUE(r) << r.error();
  const auto got = fake.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].body, "");
  EXPECT_FALSE(got[0].header("Content-Type"));
}

TEST(HttpClient, LatencyRunsToTheHeadNotToTheEndOfTheBody) {
  FakeProvider fake;
  // Leading spaces are valid JSON and make the body 1000 + 2 = 1002 bytes long. With the stall
  // after 10 bytes, the size check below proves that the rest was read after the pause.
  FakeReply reply = FakeReply::json(std::string(1000, ' ') + "{}");
  reply.hold_ms = 300;
  reply.stall_after = 10;
  reply.resume_after_ms = 700;
  fake.on("POST", "/slow", reply);
  HttpClient client;
  const auto start = std::chrono::steady_clock::now();
  auto r = client.send_sync(post(fake.origin() + "/slow"));
  const auto total = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body.size(), 1002u);
  // The head is held for 300 ms, which is the lower bound. Counting the body as well would give at
  // least 300 + 700 = 1000 ms, so the upper bound of 900 tells the two apart and leaves 600 ms for
  // a slow machine.
  EXPECT_GE(r->latency_ms, 300);
  EXPECT_LT(r->latency_ms, 900);  // the 700 ms of body are not counted
  EXPECT_GE(total, 1000ms);
}

// One row of the failure table: what the server does, the time limit given to the client, and the
// error text that must come out.
struct FailureCase {
  const char* name;
  FakeReply reply;
  std::chrono::milliseconds limit;
  bool keep_status;
  std::string expected;  // "$" stands for the address the error text names
};

TEST(HttpClient, FailureClassesGiveTheClientsErrorTexts) {
  // Held for 3000 ms against a limit of 300 ms, so the client has to give up by itself. The hold
  // is also longer than the 2500 ms bound in the loop, so waiting for the server would fail the
  // test.
  FakeReply held = FakeReply::json("{}");
  held.hold_ms = 3000;
  FakeReply stalled = FakeReply::json(R"({"choices":[{"message":{"content":"long"}}]})");
  stalled.stall_after = 5;
  // The copy is taken after stall_after is set, so this reply also stops after 5 bytes; the
  // difference is that the server then closes the connection after 50 ms instead of leaving it
  // open.
  FakeReply cut = stalled;
  cut.stall_close_ms = 50;
  FakeReply dropped;
  dropped.drop_connection = true;
  const FailureCase cases[] = {
      {"time-out before the head", held, 300ms, false, "error sending request for url ($)"},
      {"time-out during the body", stalled, 300ms, false, "request or response body error"},
      {"connection closed in the body", cut, 5000ms, false, "request or response body error"},
      {"connection dropped before a reply", dropped, 5000ms, false, "error sending request for url ($)"},
  };
  FakeProvider fake;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row answers on the same path, so the route of the row before is removed first.
    fake.clear_routes();
    fake.on("POST", "/v1/x", c.reply);
    // The time limit belongs to the client and not to the request, which is why each row gets a
    // client of its own.
    HttpClient client(c.limit);
    const std::string url = fake.origin() + "/v1/x?key=SECRET";
    const auto start = std::chrono::steady_clock::now();
    auto r = client.send_sync(post(url));
    // For the two rows with a 5000 ms limit this bound shows that the closed connection itself
    // ended the call, not the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    ASSERT_FALSE(r);
    std::string expected = c.expected;
    // Fills in the address for the two texts that name one: "($)" becomes "(" + origin + "/v1/x)",
    // without the "?key=SECRET" that was sent. The body error texts hold no "$" and stay as they
    // are.
    if (auto at = expected.find('$'); at != std::string::npos)
      expected.replace(at, 1, fake.origin() + "/v1/x");
    EXPECT_EQ(r.error(), expected);
    EXPECT_EQ(r.error().find("SECRET"), std::string::npos);
  }
}

// Without the flag, a connection closed in the body fails the whole call, as the table above
// shows. With it the call succeeds with the status from the head, the four bytes that did arrive
// are dropped, and body_error carries the text instead.
TEST(HttpClient, BodyFailureCanKeepTheStatus) {
  FakeProvider fake;
  FakeReply cut = FakeReply::json(R"({"error":"long text"})", 500);
  cut.stall_after = 4;
  cut.stall_close_ms = 20;
  fake.on("POST", "/x", cut);
  HttpClient client;
  auto req = post(fake.origin() + "/x");
  req.keep_status_on_body_error = true;
  auto r = client.send_sync(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(r->body_error, net::kBodyError);
}

// With stop_at_error_status an error head is the answer: its body, slow or endless, is never read and never
// reaches the sink; a success body and a followed redirect are read as always.
TEST(HttpClient, ErrorStatusCanEndTheTransferAtItsHead) {
  // The endless replies share this flag and stall until it becomes true, which happens after the
  // last case.
  auto gate = std::make_shared<std::atomic<bool>>(false);
  // Sends 100 of 5000 bytes and then pauses, for 4 s or until the gate opens. Some body bytes are
  // thus on their way when the client decides to stop, and the sink must still stay empty.
  auto slow = [&](int status, bool endless) {
    FakeReply r = FakeReply::json(std::string(5000, 'e'), status);
    r.stall_after = 100;
    if (endless) {
      r.resume_when = gate;
    } else {
      r.resume_after_ms = 4000;
    }
    return r;
  };
  FakeProvider fake;
  fake.on("GET", "/slow-404", slow(404, false));
  fake.on("GET", "/endless-503", slow(503, true));
  fake.on("GET", "/moved", FakeReply::redirect(307, "/endless-503"));
  fake.on("GET", "/ok", FakeReply::json("\"whole\""));
  const struct {
    const char* path;
    long status;
    std::string sunk;  // what the sink got
  } cases[] = {
      {"/slow-404", 404, ""},
      {"/endless-503", 503, ""},
      {"/moved", 503, ""},
      {"/ok", 200, "\"whole\""},
  };
  // The limit is ten times the 2 s allowed per case below, so a call that only ended by timing out
  // could not pass.
  HttpClient client(std::chrono::seconds(20));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string sunk;
    HttpRequest req;
    req.url = fake.origin() + c.path;
    req.stop_at_error_status = true;
    // With this flag a broken body would come back as a reply with body_error set. The check that
    // body_error is empty therefore shows that stopping at the head does not count as a body
    // failure.
    req.keep_status_on_body_error = true;
    // Returning true asks for the next chunk; false would end the transfer with a body error, as
    // BodySinkTakesTheFinalBodyInChunks shows.
    req.body_sink = [&](std::string_view chunk) {
      sunk.append(chunk);
      return true;
    };
    const auto start = std::chrono::steady_clock::now();
    auto r = client.send_sync(req);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, c.status);
    // Empty in every row, for two reasons: the error bodies are not read, and the body of "/ok"
    // went to the sink instead.
    EXPECT_EQ(r->body, "");
    EXPECT_EQ(sunk, c.sunk);
    EXPECT_FALSE(r->body_error);
    EXPECT_FALSE(r->headers.empty());
    EXPECT_LT(took, 2s) << "an error body here takes 4 s or never ends";
  }
  // Releases the replies still waiting on the gate, now that the client has finished with them.
  gate->store(true);
}

// A redirect that is followed ends at its head: its body, however slow or endless, is never read and never
// reaches the sink, so the call does not wait for it. A redirect without a Location is the final reply:
// with stop_at_error_status it answers at its head, else its body is read as any reply's.
TEST(HttpClient, ARedirectsBodyIsNeverRead) {
  const GateOpenAtEnd held;
  // A null location builds a plain JSON reply with the redirect status, so it carries no Location
  // header. The body is replaced in both cases, so 5000 "r" would show up in the result if a
  // redirect's body leaked through.
  auto redirect = [&](int status, const char* location, bool endless) {
    FakeReply r = location ? FakeReply::redirect(status, location) : FakeReply::json("", status);
    r.body = std::string(5000, 'r');
    if (endless) {
      r.stall_after = 100;
      r.resume_when = held.gate;
    }
    return r;
  };
  FakeProvider fake;
  fake.on("GET", "/endless-302", redirect(302, "/file", true));
  fake.on("GET", "/endless-chain", redirect(308, "/endless-302", true));
  fake.on("GET", "/endless-301", redirect(301, "/file?from=301", true));
  fake.on("GET", "/endless-no-location", redirect(302, nullptr, true));
  fake.on("GET", "/no-location", redirect(302, nullptr, false));
  fake.on("GET", "/file", FakeReply::json("\"whole\""));
  // Rows combine the two switches, since a body can end up in the reply or in the sink and a
  // redirect must leave no trace in either. "/endless-chain" passes through two endless redirects
  // before it reaches "/file".
  const struct {
    const char* path;
    bool stop_at_error_status;
    bool sink;
    long status;
    std::string body;  // what `body` or the sink got
  } cases[] = {
      {"/endless-302", false, false, 200, "\"whole\""},
      {"/endless-302", false, true, 200, "\"whole\""},
      {"/endless-302", true, true, 200, "\"whole\""},
      {"/endless-chain", false, false, 200, "\"whole\""},
      {"/endless-301", true, false, 200, "\"whole\""},
      {"/endless-no-location", true, true, 302, ""},
      {"/no-location", false, false, 302, std::string(5000, 'r')},
  };
  // A body that were read would hold the call to this limit, and fail it.
  HttpClient client(std::chrono::seconds(20));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.stop_at_error_status ? ", stopping at an error" : "") +
                 (c.sink ? ", into a sink" : ""));
    std::string sunk;
    HttpRequest req;
    req.url = fake.origin() + c.path;
    req.stop_at_error_status = c.stop_at_error_status;
    // The sink is set only when the row asks for it; otherwise the body is kept in the reply, and
    // the comparison below picks the place to look.
    if (c.sink)
      req.body_sink = [&](std::string_view chunk) {
        sunk.append(chunk);
        return true;
      };
    auto r = client.send_sync(req);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(c.sink ? sunk : r->body, c.body);
    EXPECT_FALSE(r->headers.empty());
  }
  // The requests of all rows, in order, prove that each hop was asked for exactly once: 2 + 2 + 2
  // + 3 + 2 + 1 + 1 = 13. Routes match on the path alone, so "/file?from=301" is answered by
  // "/file" while the record keeps the query.
  const auto got = fake.requests();
  std::vector<std::string> targets;
  for (const auto& g : got) targets.push_back(g.target);
  EXPECT_EQ(targets,
            (std::vector<std::string>{"/endless-302", "/file", "/endless-302", "/file", "/endless-302",
                                      "/file", "/endless-chain", "/endless-302", "/file", "/endless-301",
                                      "/file?from=301", "/endless-no-location", "/no-location"}));
}

// No server is involved, so the error comes from the connect itself. It has the same text as a
// time-out before the head, because in both cases no reply was received.
TEST(HttpClient, RefusedConnectionNamesTheAddressWithoutItsQuery) {
  HttpClient client;
  const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port());
  auto r = client.send_sync(post(origin + "/v1/chat/completions?key=SECRET"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error sending request for url (" + origin + "/v1/chat/completions)");
}

// Answers one connection on 127.0.0.1 with `reply` as given, after the request's head, then closes it.
class RawReply {
 public:
  // The socket is bound and listening before the thread starts, so origin() is valid once the
  // constructor returns, and a client that connects before the accept waits in the backlog.
  explicit RawReply(std::string reply) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(fd_, 1);
    port_ = ntohs(addr.sin_port);
    // The thread works on the members through `this`, so the object must stay at its address until
    // the destructor has joined it. The reply is moved into the lambda and does not depend on the
    // caller's string.
    server_ = std::thread([this, reply = std::move(reply)] {
      const int c = ::accept(fd_, nullptr, nullptr);
      // Reached when the destructor shuts the socket down before a client came; the thread then
      // ends and can be joined.
      if (c < 0) return;
      std::string got;
      char buf[4096];
      // A head can arrive in several reads, so they are gathered until the blank line that ends
      // it. A request body is not waited for, and a client that closes early ends the loop through
      // n <= 0.
      while (got.find("\r\n\r\n") == std::string::npos) {
        const auto n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      [[maybe_unused]] auto w = ::write(c, reply.data(), reply.size());
      ::close(c);
    });
  }
  ~RawReply() {
    ::shutdown(fd_, SHUT_RDWR);  // ends an accept that no request reached
    // The join comes before the close because the thread may still be using fd_ in its accept; a
    // descriptor closed under it could be given out again for something else.
    server_.join();
    ::close(fd_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread server_;
};

// None of these replies reaches the blank line that ends the final head. A complete "100 Continue"
// head does not count as the answer either, so that row fails in the same way as the others.
TEST(HttpClient, ReplyHeadCutOffBeforeItsEndIsASendingFailure) {
  const struct {
    const char* name;
    const char* reply;
  } cases[] = {
      {"after the status line", "HTTP/1.1 200 OK\r\n"},
      {"after a header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n"},
      {"in a header", "HTTP/1.1 500 Internal Server Error\r\nX-A"},
      {"after an interim head", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-A: 1\r\n"},
  };
  for (const auto& c : cases) {
    // Both settings must give the same error: the flag keeps a status only when the body fails,
    // and here the head never became complete, even where a status line was read.
    for (const bool keep_status : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep_status ? ", keeping the status" : ""));
      // RawReply answers a single connection, so each round needs a new one, with a new port in
      // the expected text.
      RawReply server(c.reply);
      HttpClient client;
      auto req = post(server.origin() + "/x?key=SECRET");
      req.keep_status_on_body_error = keep_status;
      auto r = client.send_sync(req);
      ASSERT_FALSE(r) << "status " << r->status;
      EXPECT_EQ(r.error(), "error sending request for url (" + server.origin() + "/x)");
    }
  }
}

// Values with a line break would start a new header line, and the other rows hold control
// characters, a space in the name or no name at all. The URLs lack a scheme, name one other than
// HTTP, or have a space in the host.
TEST(HttpClient, RequestsThatCannotBeBuiltSendNothing) {
  FakeProvider fake;
  fake.on("POST", "/x", FakeReply::json("{}"));
  HttpClient client;
  const std::pair<std::string, std::string> bad_headers[] = {
      {"Authorization", "Bearer abc\ndef"},
      {"Authorization", "Bearer abc\r\nX-Evil: 1"},
      {"x-api-key", "k\x01"},
      {"x-api-key", "k\x7f"},
      {"Bad Name", "v"},
      {"", "v"},
  };
  for (const auto& h : bad_headers) {
    // The request is valid until the bad header is added, so that header alone causes the refusal.
    auto req = post(fake.origin() + "/x");
    req.headers.push_back(h);
    auto r = client.send_sync(req);
    ASSERT_FALSE(r) << h.first;
    EXPECT_EQ(r.error(), "builder error");
  }
  for (const char* url : {"not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://exa mple.com/"}) {
    auto r = client.send_sync(post(url));
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), "builder error") << url;
  }
  // The bad headers were aimed at a live route, so a count of zero shows that the check comes
  // before any sending.
  EXPECT_EQ(fake.request_count(), 0u);
}

// The redirect points back to the same path, with another query, so it would go on for ever. The
// error names the address without either query, so "key=SECRET" does not appear in it.
TEST(HttpClient, RedirectLoopStopsAfterTenHops) {
  FakeProvider fake;
  fake.on("POST", "/loop", FakeReply::redirect(307, "/loop?again=1"));
  HttpClient client;
  auto r = client.send_sync(post(fake.origin() + "/loop?key=SECRET"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error following redirect for url (" + fake.origin() + "/loop)");
  EXPECT_EQ(fake.request_count(), 11u);  // the request and ten redirects followed
}

TEST(HttpClient, FollowsUpToTenRedirects) {
  FakeProvider fake;
  // Chains "/r0" to "/r1" and so on up to "/r9" to "/r10", exactly ten redirects. This is the last
  // length that is allowed; RedirectLoopStopsAfterTenHops covers the one beyond it.
  for (int i = 0; i < 10; ++i)
    fake.on("GET", "/r" + std::to_string(i), FakeReply::redirect(302, "/r" + std::to_string(i + 1)));
  fake.on("GET", "/r10", FakeReply::json(R"({"done":1})"));
  HttpClient client;
  HttpRequest req;
  req.url = fake.origin() + "/r0";
  auto r = client.send_sync(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"done":1})");
}

// The error names the address that sent the redirect, not the ftp target it pointed to. The text
// is that of a failed redirect, while an ftp URL given directly is a "builder error".
TEST(HttpClient, RedirectToAnotherSchemeIsRefused) {
  FakeProvider fake;
  fake.on("GET", "/go", FakeReply::redirect(302, "ftp://127.0.0.1/file"));
  HttpClient client;
  HttpRequest req;
  req.url = fake.origin() + "/go";
  auto r = client.send_sync(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error following redirect for url (" + fake.origin() + "/go)");
}

TEST(HttpClient, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  // Two servers run at once on the same host and so differ in their port, which is enough to make
  // them different origins. Both have a "/landing", and the "at" field of the body tells which one
  // answered.
  FakeProvider other;
  other.on("POST", "/landing", FakeReply::json(R"({"at":"other"})"));
  FakeProvider fake;
  fake.on("POST", "/same", FakeReply::redirect(307, "/landing"));
  fake.on("POST", "/landing", FakeReply::json(R"({"at":"same"})"));
  fake.on("POST", "/away", FakeReply::redirect(307, other.origin() + "/landing"));
  HttpClient client;
  // Three headers that carry a secret and one that does not. The last must arrive in both cases,
  // which shows that the client removes the credentials and not simply all the caller's headers.
  auto with_credentials = [&](const std::string& url) {
    auto req = post(url, R"({"p":1})");
    req.headers.emplace_back("Authorization", "Bearer SECRET");
    req.headers.emplace_back("x-api-key", "SECRET");
    req.headers.emplace_back("Cookie", "session=SECRET");
    req.headers.emplace_back("anthropic-version", "2023-06-01");
    return req;
  };

  auto same = client.send_sync(with_credentials(fake.origin() + "/same"));
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->body, R"({"at":"same"})");
  // The record also holds the request to "/same", so the last entry is the one sent after the
  // redirect.
  auto landed = fake.requests().back();
  EXPECT_EQ(landed.path, "/landing");
  EXPECT_EQ(landed.header("Authorization"), "Bearer SECRET");
  EXPECT_EQ(landed.header("x-api-key"), "SECRET");
  EXPECT_EQ(landed.body, R"({"p":1})");  // 307 keeps method and body

  auto away = client.send_sync(with_credentials(fake.origin() + "/away"));
  ASSERT_TRUE(away) << away.error();
  EXPECT_EQ(away->body, R"({"at":"other"})");
  ASSERT_EQ(other.requests().size(), 1u);
  const auto at_other = other.requests()[0];
  EXPECT_EQ(at_other.method, "POST");
  EXPECT_FALSE(at_other.header("Authorization"));
  EXPECT_FALSE(at_other.header("x-api-key"));
  EXPECT_FALSE(at_other.header("Cookie"));
  EXPECT_EQ(at_other.header("anthropic-version"), "2023-06-01");
}

// A 303 asks for the result with a GET, unlike the 307 above, which repeats the POST. Content-Type
// has to go together with the body it described.
TEST(HttpClient, SeeOtherTurnsThePostIntoAGetWithoutBody) {
  FakeProvider fake;
  fake.on("POST", "/submit", FakeReply::redirect(303, "/result"));
  fake.on("GET", "/result", FakeReply::json(R"({"r":1})"));
  HttpClient client;
  auto r = client.send_sync(post(fake.origin() + "/submit", R"({"big":"body"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, R"({"r":1})");
  const auto last = fake.requests().back();
  EXPECT_EQ(last.method, "GET");
  EXPECT_EQ(last.body, "");
  EXPECT_FALSE(last.header("Content-Type"));
}

TEST(HttpClient, RedirectsAreReturnedWhenNotFollowed) {
  FakeProvider fake;
  fake.on("GET", "/go", FakeReply::redirect(302, "/elsewhere"));
  HttpClient client;
  HttpRequest req;
  req.url = fake.origin() + "/go";
  // The redirect is then an ordinary successful reply with status 302, and the single recorded
  // request shows that "/elsewhere" was not tried.
  req.follow_redirects = false;
  auto r = client.send_sync(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST(HttpClient, OversizedBodyFailsInsteadOfFillingMemory) {
  FakeProvider fake;
  fake.on("GET", "/big", FakeReply::json("\"" + std::string(5000, 'x') + "\""));
  // The second argument limits a body kept in memory to 1000 bytes. The reply has 5000 + 2 quotes
  // = 5002, and going over gives the same text as a body that broke off.
  HttpClient client(std::chrono::seconds(10), 1000);
  HttpRequest req;
  req.url = fake.origin() + "/big";
  auto r = client.send_sync(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request or response body error");
}

TEST(HttpClient, BodySinkTakesTheFinalBodyInChunks) {
  FakeProvider fake;
  // 3 << 20 is 3145728 bytes, far above the 1000 allowed in memory, so the transfer succeeds only
  // if a sink is exempt from that limit.
  const std::string big(3u << 20, 'z');
  FakeReply redirect = FakeReply::redirect(302, "/file");
  // If this text reached the sink it would stand in front of the file, and both the size and the
  // content checks would fail.
  redirect.body = "redirect body";
  fake.on("GET", "/start", redirect);
  fake.on("GET", "/file", FakeReply::json(big));
  HttpClient client(std::chrono::seconds(10), 1000);  // the size limit is for bodies kept in memory
  std::string received;
  HttpRequest req;
  req.url = fake.origin() + "/start";
  req.body_sink = [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  };
  auto r = client.send_sync(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(received.size(), big.size());
  EXPECT_EQ(received, big);

  req.url = fake.origin() + "/file";
  // A sink that returns false refuses the chunk, and the call then fails as if the body had broken
  // off, even though the server sent all of it.
  req.body_sink = [](std::string_view) { return false; };
  auto refused = client.send_sync(req);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "request or response body error");
}

// A URL that cannot be built is the hardest case for this rule: the answer is known at once, yet
// the completion must not run on the thread that called send.
TEST(HttpClient, CompletionsRunOffTheCallersThreadExactlyOnce) {
  HttpClient client;
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  std::thread::id where;
  client.send(post("not a url"), [&](Result<HttpResponse>) {
    std::lock_guard lock(m);
    ++calls;
    where = std::this_thread::get_id();
    cv.notify_all();
  });
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return calls > 0; }));
  // The mutex is released during the pause so that a second, unwanted completion could take it and
  // raise the count to 2.
  lock.unlock();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(where, std::this_thread::get_id());
}

TEST(HttpClient, ManyRequestsRunSideBySide) {
  FakeProvider fake;
  FakeReply held = FakeReply::json(R"({"ok":1})");
  held.hold_ms = 400;
  fake.on("POST", "/held", held);
  fake.set_recording(false);
  HttpClient client;
  constexpr int kCount = 200;
  // Completions may run on several threads at once, so both counters are atomic.
  std::atomic<int> ok{0}, done{0};
  std::mutex m;
  std::condition_variable cv;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCount; ++i) {
    // The lambda refers to locals of the test, so the test must not return before all completions
    // have run; the wait on `done` below ensures that.
    client.send(post(fake.origin() + "/held"), [&](Result<HttpResponse> r) {
      if (r && r->status == 200) ++ok;
      // The increment and the comparison are one step, so only the last completion notifies.
      // Taking the mutex first closes the gap in which the waiter has read the old count but is
      // not asleep yet and would miss the signal.
      if (++done == kCount) {
        std::lock_guard lock(m);
        cv.notify_all();
      }
    });
  }
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return done.load() == kCount; }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ok.load(), kCount);
  // One after the other would take 80 s; side by side it is one hold plus a little.
  EXPECT_LT(elapsed, 3s);
}

TEST(HttpClient, RepliesArrivingTogetherAnswerEachRequestOnce) {
  // Replies that are read in one pass of the I/O thread go to the runtime together: each request still
  // gets its own answer, once, with its own body.
  FakeProvider fake([](const RecordedRequest& r) { return FakeReply::json(r.target); });
  fake.set_recording(false);
  constexpr int kCount = 300;
  // Atomics cannot be moved, so the vector gets its full size at once. A counter per request tells
  // an answer given twice (2) from one that went to the wrong request.
  std::vector<std::atomic<int>> answers(kCount);
  std::vector<std::string> bodies(kCount);
  std::atomic<int> done{0};
  std::mutex m;
  std::condition_variable cv;
  {
    HttpClient client;
    for (int i = 0; i < kCount; ++i) {
      HttpRequest req;
      // The fake echoes the target as the body, so request 17 must get "/echo?i=17"; a swapped
      // answer shows in the text.
      req.url = fake.origin() + "/echo?i=" + std::to_string(i);
      // `i` is captured by value because the loop goes on changing it before the completion runs.
      client.send(std::move(req), [&, i](Result<HttpResponse> r) {
        ++answers[static_cast<size_t>(i)];
        {
          std::lock_guard lock(m);
          bodies[static_cast<size_t>(i)] = r ? r->body : r.error();
        }
        // The lock above has ended by now: the last completion takes the same mutex again, and
        // std::mutex must not be locked twice by one thread.
        if (++done == kCount) {
          std::lock_guard lock(m);
          cv.notify_all();
        }
      });
    }
    // Declared after the client, so at the end of the block the lock is released before the client
    // is destroyed and a late completion would not block on it.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return done.load() == kCount; }));
  }  // the client is gone: nothing more may arrive
  // Read only after the client's destructor has run, so an extra answer delivered during shutdown
  // would be counted too.
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(answers[static_cast<size_t>(i)].load(), 1) << i;
    EXPECT_EQ(bodies[static_cast<size_t>(i)], "/echo?i=" + std::to_string(i)) << i;
  }
}

TEST(HttpClient, DestroyingTheClientAnswersWhatIsStillInFlight) {
  FakeProvider fake;
  FakeReply held = FakeReply::json("{}");
  held.hold_ms = 5000;
  fake.on("POST", "/held", held);
  // A promise accepts one value and throws on a second, so it can stand for a completion that must
  // be called once.
  std::promise<Result<HttpResponse>> answer;
  auto future = answer.get_future();
  {
    // The loop waits until the server has the request; leaving the block then destroys the client
    // while the head is still held for 5000 ms. The completion gets the sending error, as no head
    // had arrived.
    HttpClient client;
    client.send(post(fake.origin() + "/held"),
                [&](Result<HttpResponse> r) { answer.set_value(std::move(r)); });
    while (fake.request_count() == 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  auto r = future.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error sending request for url (" + fake.origin() + "/held)");
}

// A completion that throws is called once only: the exception goes to the failure handler of the task that
// sent the request, as for any continuation of it, whether the answer came from the I/O thread (a reply) or
// straight from `send` (a request refused before sending); whatever the failure, the client's threads go
// on serving the next request.
TEST(HttpClient, ACompletionThatThrowsIsCalledOnceAndItsSendersHandlerAnswers) {
  FakeProvider fake;
  fake.on("GET", "/r", FakeReply::json(R"({"ok":true})"));
  struct Case {
    const char* name;
    std::string url;
    // Called at the end of the completion, after the answer has been noted, so `seen` holds an
    // entry for each call even though each call throws.
    std::function<void()> raise;
    std::string answer;   // the status, or the error text
    std::string handled;  // what the sender's handler got
  };
  const Case cases[] = {
      {"reply, exception", fake.origin() + "/r", [] { throw std::runtime_error("reply unreadable"); }, "200",
       "reply unreadable"},
      {"reply, non-exception", fake.origin() + "/r", [] { throw 7; }, "200", "(not an exception)"},
      {"refused before sending, exception", "ftp://127.0.0.1/r",
       [] { throw std::runtime_error("no reply to read"); }, net::kBuilderError, "no reply to read"},
  };
  // One client serves all rows, so a thread lost to an exception in one row would show up in the
  // following requests.
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::vector<std::string> seen;
    std::promise<std::string> handled;
    HttpRequest req;
    req.url = c.url;
    // Standard error is captured for the whole row and must be empty at its end: the exception
    // goes to the handler and is not also printed.
    testing::internal::CaptureStderr();
    // The request is sent from inside a task because the handler given here belongs to that task;
    // a throw in the completion has to find its way back to it. The handler gets no text when the
    // thrown value is not an exception, as with `throw 7`.
    TaskRuntime::shared().spawn(
        [&] {
          client.send(req, [&](Result<HttpResponse> r) {
            {
              // The lock ends with this inner block, before the throw, so the check at the end of
              // the row can take the mutex.
              std::lock_guard lock(m);
              seen.push_back(r ? std::to_string(r->status) : r.error());
            }
            c.raise();
          });
        },
        [&](std::optional<std::string> what) { handled.set_value(what.value_or("(not an exception)")); });
    // The future may be taken after the handler has already run, since the promise keeps the value
    // until then.
    auto got = handled.get_future();
    ASSERT_EQ(got.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(got.get(), c.handled);
    // A plain request right after the throw shows that the client still works, and gives a
    // repeated call of the first completion time to show up in `seen`.
    HttpRequest next_req;
    next_req.url = fake.origin() + "/r";
    auto next = client.send_sync(next_req);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::lock_guard lock(m);
    EXPECT_EQ(seen, std::vector<std::string>{c.answer});
  }
}

}  // namespace
}  // namespace qy::test
