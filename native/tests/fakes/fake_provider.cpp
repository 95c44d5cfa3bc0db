/*
 * Serves scripted HTTP replies from a single thread built around epoll and a timer queue. Bytes
 * read from a connection are parsed into a request, answered by a route or the handler, then
 * queued and flushed, with a timer in between when the reply is held back or stalled. Connections
 * and timers belong to the server thread and need no lock; the handler, routes and records are
 * shared with test threads under a mutex. Shutdown wakes the thread and joins it before it closes
 * the remaining sockets.
 */
#include "fakes/fake_provider.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace qy::test {
namespace {

using Clock = std::chrono::steady_clock;

// ASCII header names compare equal in any letter case. The casts matter because tolower is
// undefined for negative char values other than EOF.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Whatever";
  }
}

// Content-Length is taken from the full body even if the reply will stall. With a 10-byte body and
// stall_after 4, the client is told 10 and gets 4, so it knows that more is due.
std::string render_head(const FakeReply& r) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_of(r.status) + "\r\n";
  bool has_type = false;
  for (const auto& [n, v] : r.headers) {
    has_type = has_type || iequals(n, "Content-Type");
    head += n + ": " + v + "\r\n";
  }
  if (!has_type) head += "Content-Type: application/json\r\n";
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  return head;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

FakeReply FakeReply::json(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The location goes out exactly as given, and the body stays empty with a Content-Length of 0.
FakeReply FakeReply::redirect(int status, std::string location) {
  FakeReply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

struct FakeProvider::Impl {
  // One client connection. While busy or stalled is set, incoming bytes still collect in `in`, but
  // no further request is taken from it.
  struct Conn {
    int fd = -1;
    std::string in;
    std::string out;
    size_t out_sent = 0;   // bytes of `out` already written
    bool busy = false;     // answering a request (held or being written)
    bool stalled = false;  // stopped mid-body on purpose: no further reading of requests
    bool close_after_write = false;
  };
  // Work for later, either closing a connection or queueing bytes on it. It names the connection
  // by id, so a timer that outlives its connection finds nothing and does no harm.
  struct Timer {
    uint64_t conn;
    bool close;  // else: queue `bytes`
    std::string bytes;
    bool stall;  // the bytes end in a stall
    int stall_close_ms = -1;
    bool close_after_write = false;
    int resume_after_ms = -1;
    std::string rest;  // sent when the stall resumes
    std::shared_ptr<std::atomic<bool>> gate;  // while unset, the timer is looked at again a little later
  };

  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;  // guards handler, routes, recorded, recording
  FakeHandler handler;
  std::map<std::pair<std::string, std::string>, FakeReply> routes;
  std::vector<RecordedRequest> recorded;
  // Goes up even when recording is off, so load tests can count requests without storing them.
  size_t count = 0;
  bool recording = true;
  // Atomic because tests read it while the server thread changes it, without the mutex.
  std::atomic<size_t> open{0};

  // Server thread only.
  std::unordered_map<uint64_t, Conn> conns;
  // Sorted by due time, so the next one is at the front; a multimap because several may fall due
  // at the same moment.
  std::multimap<Clock::time_point, Timer> timers;
  // Ids are not reused, unlike file descriptors, which the kernel hands out again after a close.
  // An old timer or event can't reach a newer connection.
  uint64_t next_id = 2;  // 0: listener, 1: wake

  int start() {
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 4096) != 0)
      throw std::runtime_error("fake provider: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    add_fd(listen_fd, 0, EPOLLIN);
    add_fd(wake_fd, 1, EPOLLIN);
    // Started last, since the loop uses the epoll and wake descriptors and the registrations made
    // above.
    thread = std::thread([this] { run(); });
    return ntohs(addr.sin_port);
  }

  // The write to the eventfd ends a sleeping epoll_wait at once instead of after its timeout. The
  // join must come before the cleanup, because the loop uses the connections without a lock.
  void stop() {
    stopping = true;
    uint64_t v = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &v, sizeof v);
    if (thread.joinable()) thread.join();
    for (auto& [id, c] : conns) ::close(c.fd);
    conns.clear();
    ::close(listen_fd);
    ::close(epoll_fd);
    ::close(wake_fd);
  }

  void add_fd(int fd, uint64_t id, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = id;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
  }

  void set_events(uint64_t id, Conn& c) {
    epoll_event ev{};
    // Asks for EPOLLOUT only while output is pending. The polling is level-triggered and an idle
    // socket is nearly always writable, so asking all the time would make the loop spin.
    ev.events = EPOLLIN | EPOLLRDHUP | (c.out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
    ev.data.u64 = id;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
  }

  // Erasing the entry leaves any Conn reference to it dangling, so callers return straight after
  // this call. An unknown id is ignored, which lets a late timer or event arrive after the close.
  void close_conn(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
    conns.erase(it);
    --open;
  }

  void accept_all() {
    for (;;) {
      // Takes connections until accept4 fails, normally because none is waiting, so one wake-up
      // can serve a burst of clients.
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const uint64_t id = next_id++;
      conns[id].fd = fd;
      ++open;
      add_fd(fd, id, EPOLLIN | EPOLLRDHUP);
    }
  }

  // Parses one whole request off the front of `in`; false when more bytes are needed.
  static bool take_request(std::string& in, RecordedRequest& req, bool& bad) {
    const auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::istringstream head(in.substr(0, end));
    std::string line;
    std::getline(head, line);
    // getline splits at the line feed and leaves the carriage return behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream rl(line);
    std::string version;
    rl >> req.method >> req.target >> version;
    const auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    size_t length = 0;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (iequals(name, "Content-Length")) length = std::stoul(value);
      if (iequals(name, "Transfer-Encoding")) bad = true;  // not needed by our client
      req.headers.emplace_back(std::move(name), std::move(value));
    }
    // `in` stays untouched until the whole body is there, and the next read parses from the start
    // again. If the blank line begins at 100 and the length is 20, 124 bytes are needed. Anything
    // after them is kept as the start of the next request.
    if (in.size() < end + 4 + length) return false;
    req.body = in.substr(end + 4, length);
    in.erase(0, end + 4 + length);
    return true;
  }

  // A route wins over the handler, and with neither the answer is 404. The handler is copied and
  // called after the lock is released, so it may itself call members such as requests() without
  // deadlock.
  FakeReply answer(const RecordedRequest& req) {
    FakeHandler h;
    {
      std::lock_guard lock(mutex);
      ++count;
      if (recording) recorded.push_back(req);
      auto it = routes.find({req.method, req.path});
      if (it != routes.end()) return it->second;
      h = handler;
    }
    if (h) return h(req);
    return FakeReply::json(R"({"error":"no route"})", 404);
  }

  // Starts the next buffered request if the connection is free. It is called after a read and
  // after a finished reply, so requests sent back to back are answered one at a time and in order.
  void serve_next(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    if (c.busy || c.stalled) return;
    RecordedRequest req;
    bool bad = false;
    if (!take_request(c.in, req, bad)) return;
    if (bad) return close_conn(id);
    const bool client_closes = req.header("Connection").value_or("") == "close";
    FakeReply reply = answer(req);
    if (reply.drop_connection) return close_conn(id);
    std::string bytes = render_head(reply);
    const bool stall = reply.stall_after.has_value();
    // A stall point past the end is cut to the body size: 100 with a 10-byte body sends all 10 and
    // still stalls, with nothing left to resume.
    const size_t cut = stall ? std::min(*reply.stall_after, reply.body.size()) : reply.body.size();
    bytes += reply.body.substr(0, cut);
    c.busy = true;
    // Built even when nothing is delayed, since queue() takes its whole input from it. The values
    // are positional and must follow the field order of Timer.
    Timer t{id,
            false,
            std::move(bytes),
            stall,
            reply.stall_close_ms,
            client_closes,
            reply.resume_after_ms,
            reply.body.substr(cut),
            {}};
    // A gate replaces any resume delay: 0 makes the timer due at once, and fire_timers() then
    // checks the gate until it is set.
    if (stall && reply.resume_when) {
      t.resume_after_ms = 0;
      t.gate = reply.resume_when;
    }
    // The connection is already busy here, so a request arriving during the hold waits its turn.
    if (reply.hold_ms > 0) {
      timers.emplace(Clock::now() + std::chrono::milliseconds(reply.hold_ms), std::move(t));
    } else {
      queue(t);
    }
  }

  // Appends the bytes and arranges what follows a stall. A resume is tested first and so wins over
  // a close; with neither, the connection stays open and stalled. The resume timer has stall off,
  // so its own pass through here clears the stall and lets flush() finish the reply.
  void queue(Timer& t) {
    auto it = conns.find(t.conn);
    if (it == conns.end()) return;
    Conn& c = it->second;
    c.out += t.bytes;
    c.close_after_write = t.close_after_write;
    c.stalled = t.stall;
    if (t.stall && t.resume_after_ms >= 0) {
      timers.emplace(Clock::now() + std::chrono::milliseconds(t.resume_after_ms),
                     Timer{t.conn, false, std::move(t.rest), false, -1, t.close_after_write, -1, {}, t.gate});
    } else if (t.stall && t.stall_close_ms >= 0) {
      timers.emplace(Clock::now() + std::chrono::milliseconds(t.stall_close_ms),
                     Timer{t.conn, true, {}, false});
    }
    flush(t.conn);
  }

  void flush(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Conn& c = it->second;
    while (c.out_sent < c.out.size()) {
      // A send may take part of the data, so out_sent keeps the position. MSG_NOSIGNAL turns a
      // write to a closed peer into an error instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.out_sent += static_cast<size_t>(n);
        continue;
      }
      // The socket buffer is full; the rest goes out on the EPOLLOUT event that set_events() asks
      // for below.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return close_conn(id);
    }
    if (c.out_sent == c.out.size()) {
      c.out.clear();
      c.out_sent = 0;
    }
    set_events(id, c);
    // A stalled reply has written all it has but is not complete, so the connection stays busy and
    // open.
    if (!c.out.empty() || c.stalled) return;
    if (c.close_after_write) return close_conn(id);
    c.busy = false;
    // A request may already sit in `in` with no further read event to announce it, so it has to be
    // picked up here.
    serve_next(id);
  }

  // Reads until the socket is empty, even during a held or stalled reply. This is how a client
  // that gives up is noticed, since recv then returns 0 and the connection is closed.
  void readable(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(it->second.fd, buf, sizeof buf, 0);
      if (n > 0) {
        it->second.in.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return close_conn(id);  // closed by the client, or an error
    }
    serve_next(id);
  }

  void fire_timers() {
    // Fixed for the whole pass. A timer with a closed gate is put back 5 ms after it, which is
    // past the loop's limit, so an unset gate can't keep the loop running.
    const auto now = Clock::now();
    while (!timers.empty() && timers.begin()->first <= now) {
      Timer t = std::move(timers.begin()->second);
      timers.erase(timers.begin());
      if (t.gate && !*t.gate) {
        timers.emplace(now + std::chrono::milliseconds(5), std::move(t));
      } else if (t.close) {
        close_conn(t.conn);
      } else {
        queue(t);
      }
    }
  }

  void run() {
    std::vector<epoll_event> events(1024);
    while (!stopping) {
      int timeout = 200;
      if (!timers.empty()) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(timers.begin()->first - Clock::now())
                .count();
        // The cast drops fractions of a millisecond, so 1 is added: with 3.7 ms left it waits 4,
        // not 3, and doesn't wake too early. An overdue timer may give a negative number, which
        // becomes 0; the upper limit is 200.
        timeout = static_cast<int>(std::clamp<int64_t>(wait + 1, 0, 200));
      }
      const int n = ::epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), timeout);
      for (int i = 0; i < n; ++i) {
        const uint64_t id = events[i].data.u64;
        if (id == 0) {
          accept_all();
        } else if (id == 1) {
          uint64_t v;
          // Reading resets the eventfd counter; otherwise it would stay readable and wake the loop
          // again at once.
          [[maybe_unused]] auto r = ::read(wake_fd, &v, sizeof v);
        } else {
          // flush() may close the connection; readable() looks the id up again and then does
          // nothing.
          if (events[i].events & EPOLLOUT) flush(id);
          if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) readable(id);
        }
      }
      // Runs after a timeout as well as after events, so timers don't depend on traffic.
      fire_timers();
    }
  }
};

FakeProvider::FakeProvider(FakeHandler handler) : impl_(std::make_unique<Impl>()) {
  // Set without the lock because the server thread doesn't exist until start() below.
  impl_->handler = std::move(handler);
  port_ = impl_->start();
}

FakeProvider::~FakeProvider() { impl_->stop(); }

// Applies from the next lookup; a call already under way keeps the copy it took.
void FakeProvider::set_handler(FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void FakeProvider::on(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(reply);
}

std::string FakeProvider::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

size_t FakeProvider::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->count;
}

void FakeProvider::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
  impl_->count = 0;
}

void FakeProvider::clear_routes() {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.clear();
}

void FakeProvider::set_recording(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->recording = on;
}

// Falls when the server thread handles a close, which can be slightly after the client hung up, so
// a test should poll for the value it expects.
size_t FakeProvider::open_connections() const { return impl_->open.load(); }

std::string FakeProvider::fixture(const std::string& name) {
  // Two steps up from this source file's path lead to the tests directory. The path is fixed at
  // compile time, so the source tree must still be there when the tests run.
  const auto path =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "providers" / "fixtures" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qy::test
