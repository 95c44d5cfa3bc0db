// A fake release host on 127.0.0.1 (cpp-httplib) for the self-updater: the manifest at
// "/updater/latest.json" and packages under "/packages/NAME", each delivered whole, cut off half way
// (its full length announced, then the connection closed) or refused with 500.
// Threads: handlers run on the server's pool; every member may be called from any thread.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace qy::test {

enum class Delivery { whole, cut, fail };

class FakeReleaseHost {
 public:
  FakeReleaseHost();
  ~FakeReleaseHost();
  FakeReleaseHost(const FakeReleaseHost&) = delete;
  FakeReleaseHost& operator=(const FakeReleaseHost&) = delete;

  std::string origin() const;        // "http://127.0.0.1:<port>"
  std::string manifest_url() const;  // origin() + "/updater/latest.json"
  std::string package_url(const std::string& name) const;

  // Until set, the manifest answers 404.
  void set_manifest(std::string body, int status = 200);
  void set_package(const std::string& name, std::string bytes, Delivery delivery = Delivery::whole);
  // Requests for packages so far.
  std::size_t package_requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qy::test
