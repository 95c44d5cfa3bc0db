// A fake provider API on 127.0.0.1: one epoll thread serving HTTP/1.1 (keep-alive), so thousands of
// connections can be held open at once. It records every request and answers through a handler, which
// can hold the head back, stall in the middle of the body, drop the connection or redirect.
// Threads: the handler runs on the server thread; every other member may be called from any thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qy::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  std::string query;   // after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any letter case).
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type defaults to application/json
  std::string body;
  int hold_ms = 0;                    // wait this long before sending the head
  std::optional<size_t> stall_after;  // send the head and this many body bytes, then stop
  int stall_close_ms = -1;            // after a stall: close after this long; -1 keeps it open
  int resume_after_ms = -1;           // after a stall: send the rest after this long (wins over close)
  std::shared_ptr<std::atomic<bool>> resume_when;  // after a stall: send the rest once this is set
  bool drop_connection = false;       // close without any reply

  static FakeReply json(std::string body, int status = 200);
  static FakeReply redirect(int status, std::string location);
};

// A `resume_when` gate that opens only when it goes out of scope: a body held behind it ends once the test
// is over, never while the test waits for a client that must not read it.
struct GateOpenAtEnd {
  std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(false);
  GateOpenAtEnd() = default;
  GateOpenAtEnd(const GateOpenAtEnd&) = delete;
  GateOpenAtEnd& operator=(const GateOpenAtEnd&) = delete;
  ~GateOpenAtEnd() { gate->store(true); }
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

class FakeProvider {
 public:
  // Listens on 127.0.0.1 on a free port; with no handler every request gets 404.
  explicit FakeProvider(FakeHandler handler = {});
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  void set_handler(FakeHandler handler);
  // Answers METHOD PATH (path without query, exact) with `reply`; other requests keep the handler's
  // answer (404 without one).
  void on(std::string method, std::string path, FakeReply reply);

  int port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:<port>"

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // Forgets the recorded requests (the routes stay).
  void clear();
  void clear_routes();
  // Off for load tests, where only counts matter.
  void set_recording(bool on);
  // Connections open right now.
  size_t open_connections() const;

  // The text of native/tests/providers/fixtures/<name>; aborts the test run when missing.
  static std::string fixture(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace qy::test
