/*
 * Runs a scripted HTTP server on its own thread for tests. A request goes through one handler,
 * which records it, looks up a reply by method and path under the mutex, then answers outside the
 * lock, possibly after a wait. The routes, the records, the stop flag and the generation share
 * that mutex, and one condition variable wakes both held handlers and tests waiting for requests.
 * The constructor returns once the server is running; the destructor frees held handlers before it
 * stops the server.
 */
#include "fakes/fake_backend.h"

#include <httplib.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace qy::test {
namespace {

// What the server library adds to a request's headers on its own.
bool library_header(const std::string& name) {
  // The library puts these peer and socket details among the request headers, so they are dropped
  // from the record, which then holds what the client sent.
  for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
    if (strcasecmp(name.c_str(), added) == 0) return true;
  return false;
}

}  // namespace

BackendReply BackendReply::json(int status, std::string body) {
  BackendReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

BackendReply BackendReply::text(int status, std::string body, std::string content_type) {
  BackendReply r = json(status, std::move(body));
  r.content_type = std::move(content_type);
  return r;
}

BackendReply BackendReply::html(int status, std::string body) {
  return text(status, std::move(body), "text/html; charset=utf-8");
}

// With body and content type both empty, handle() skips set_content, so the reply carries no
// Content-Type.
BackendReply BackendReply::empty(int status) { return text(status, "", ""); }

BackendReply BackendReply::redirect(int status, std::string location) {
  BackendReply r = text(status, "moved", "text/plain");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

BackendReply BackendReply::hang() {
  BackendReply r;
  r.never_answer = true;
  return r;
}

struct FakeBackend::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, BackendReply> routes;
  std::vector<BackendRequest> recorded;
  bool stopping = false;
  // A held request remembers the value it arrived under and waits for a different one, so a later
  // request is not released by an earlier reset.
  uint64_t generation = 0;  // reset() lets go of the requests held so far

  void handle(const httplib::Request& req, httplib::Response& res) {
    BackendRequest r;
    r.method = req.method;
    r.target = req.target;
    const auto query = req.target.find('?');
    // For "/a?b=1" this gives path "/a" and query "b=1". Without "?", find returns npos and substr
    // takes the whole target.
    r.path = req.target.substr(0, query);
    r.query = query == std::string::npos ? std::string() : req.target.substr(query + 1);
    for (const auto& [n, v] : req.headers)
      if (!library_header(n)) r.headers.emplace_back(n, v);
    r.body = req.body;

    std::optional<BackendReply> reply;
    uint64_t held_in = 0;
    {
      std::lock_guard lock(mutex);
      // Read under the same lock as the route. A reset() that comes before the wait below has then
      // already changed the number, and the request is let go at once.
      held_in = generation;
      auto it = routes.find({r.method, r.path});
      if (it != routes.end()) reply = it->second;
      // Stored even when no route matches, so a test can see unexpected calls. The lookup above
      // needs the method and path, so the move comes after it.
      recorded.push_back(std::move(r));
      changed.notify_all();
    }
    if (!reply) {
      res.status = 501;
      res.set_content("no route", "text/plain");
      return;
    }
    if (reply->never_answer) {
      std::unique_lock lock(mutex);
      // The predicate is checked before sleeping and after each wake, so wake-ups for newly
      // recorded requests don't end the hold.
      changed.wait(lock, [&] { return stopping || generation != held_in; });
      res.status = 503;
      return;
    }
    if (reply->delay.count() > 0) {
      std::unique_lock lock(mutex);
      // Shutdown cuts the delay short, but reset() does not: the reply was copied and is still
      // sent after the full delay.
      changed.wait_for(lock, reply->delay, [&] { return stopping; });
    }
    res.status = reply->status;
    for (const auto& [n, v] : reply->headers) {
      // A path-only location is made absolute on this fake's origin.
      if (strcasecmp(n.c_str(), "Location") == 0 && !v.empty() && v.front() == '/')
        res.set_header(n.c_str(), "http://127.0.0.1:" + std::to_string(port) + v);
      else
        res.set_header(n.c_str(), v);
    }
    if (!reply->body.empty() || !reply->content_type.empty())
      res.set_content(reply->body,
                      reply->content_type.empty() ? "application/octet-stream" : reply->content_type.c_str());
  }
};

FakeBackend::FakeBackend() : impl_(std::make_unique<Impl>()) {
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Patch(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake backend: cannot bind 127.0.0.1");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
  // The server's stop() does nothing before its loop runs; a host ended that early would never be joined.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sets the flag first because a handler still waiting would keep its pool thread busy, and the
// server's loop can't end until its pool has finished.
FakeBackend::~FakeBackend() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeBackend::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string FakeBackend::base_url() const { return origin() + kBasePath; }

void FakeBackend::on(std::string method, std::string path, BackendReply reply) {
  std::lock_guard lock(impl_->mutex);
  // Adds the base path here, so a caller passes "/x" to match "/v1/quillory/x". A second call for
  // the same method and path replaces the reply.
  impl_->routes[{std::move(method), std::string(kBasePath) + path}] = std::move(reply);
}

void FakeBackend::reset() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.clear();
    impl_->recorded.clear();
    ++impl_->generation;
  }
  impl_->changed.notify_all();
}

std::vector<BackendRequest> FakeBackend::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

size_t FakeBackend::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

bool FakeBackend::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Counts the requests recorded since the last reset(), including those still held or delayed, as
  // recording comes before the answer.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

}  // namespace qy::test
