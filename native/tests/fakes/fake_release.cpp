/*
 * Serves an update manifest and named packages over HTTP from a background thread. Tests set both
 * through the setters, and the two GET handlers read them under the same mutex, so content can
 * change while the server runs. A package's delivery mode decides whether its bytes arrive whole,
 * break off half way or give way to an error. The constructor returns once the server is running,
 * and the destructor stops it before joining the thread.
 */
#include "fakes/fake_release.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace qy::test {

struct FakeReleaseHost::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  // Status and body. Being unset differs from an empty body, which is served with its own status.
  std::optional<std::pair<int, std::string>> manifest;
  std::map<std::string, std::pair<std::string, Delivery>> packages;
  std::size_t package_requests = 0;
};

FakeReleaseHost::FakeReleaseHost() : impl_(std::make_unique<Impl>()) {
  // The handlers keep this plain pointer. It stays valid because Impl is on the heap and owns the
  // server that holds them.
  Impl* impl = impl_.get();
  impl->server.Get("/updater/latest.json", [impl](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(impl->mutex);
    if (!impl->manifest) {
      res.status = 404;
      return;
    }
    res.status = impl->manifest->first;
    res.set_content(impl->manifest->second, "application/json");
  });
  impl->server.Get("/packages/(.+)", [impl](const httplib::Request& req, httplib::Response& res) {
    std::pair<std::string, Delivery> pkg;
    {
      std::lock_guard lock(impl->mutex);
      // Counted before the lookup, so requests for unknown names and failed deliveries count too.
      ++impl->package_requests;
      auto it = impl->packages.find(req.matches[1]);
      if (it == impl->packages.end()) {
        res.status = 404;
        return;
      }
      // Copied so the lock is released before the reply is built, and a later set_package() can't
      // change a download in progress.
      pkg = it->second;
    }
    if (pkg.second == Delivery::fail) {
      res.status = 500;
      res.set_content("release host failed", "text/plain");
      return;
    }
    if (pkg.second == Delivery::whole) {
      res.set_content(pkg.first, "application/octet-stream");
      return;
    }
    // The whole length is announced, half is sent, then the connection goes.
    auto bytes = std::make_shared<std::string>(std::move(pkg.first));
    // The provider is called after this handler has returned, so it shares ownership of the bytes.
    res.set_content_provider(bytes->size(), "application/octet-stream",
                             [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                               const size_t half = bytes->size() / 2;
                               // With 10 bytes, the call at offset 0 writes 5 and the next, at
                               // offset 5, returns false, which makes the library drop the
                               // connection. A single byte gives half 0, so none of the body is
                               // sent.
                               if (offset >= half) return false;
                               sink.write(bytes->data() + offset, half - offset);
                               return true;
                             });
  });
  // Binding comes before the thread starts, so the port is known and a failure throws to the
  // caller.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake release host: cannot bind 127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // The server's stop() does nothing before its loop runs; a host ended that early would never be joined.
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeReleaseHost::~FakeReleaseHost() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeReleaseHost::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string FakeReleaseHost::manifest_url() const { return origin() + "/updater/latest.json"; }

std::string FakeReleaseHost::package_url(const std::string& name) const {
  return origin() + "/packages/" + name;
}

void FakeReleaseHost::set_manifest(std::string body, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->manifest = std::pair{status, std::move(body)};
}

// A second call with the same name replaces both bytes and delivery. The name must equal the part
// of the request path after "/packages/".
void FakeReleaseHost::set_package(const std::string& name, std::string bytes, Delivery delivery) {
  std::lock_guard lock(impl_->mutex);
  impl_->packages[name] = {std::move(bytes), delivery};
}

// Counts since construction; setting a new manifest or package doesn't reset it.
std::size_t FakeReleaseHost::package_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->package_requests;
}

}  // namespace qy::test
