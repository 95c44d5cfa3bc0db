// A fake of the maker's backend service on 127.0.0.1 (cpp-httplib). It records every request and answers
// each METHOD + path from a script: any status, any body bytes, a delay, a redirect, or no answer at all.
// Threads: handlers run on the server's pool; every member may be called from any thread.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/fake_provider.h"

namespace qy::test {

// A request as the fake saw it: the same record as the fake provider's.
using BackendRequest = RecordedRequest;

struct BackendReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // wait before answering
  bool never_answer = false;           // hold the request until reset() or the fake goes away

  static BackendReply json(int status, std::string body);
  static BackendReply text(int status, std::string body, std::string content_type = "text/plain");
  static BackendReply html(int status, std::string body);
  static BackendReply empty(int status);
  // `location` is a path under the fake's origin (or an absolute address).
  static BackendReply redirect(int status, std::string location);
  static BackendReply hang();
};

class FakeBackend {
 public:
  // Where the fake puts the backend's base path; base_url() ends with it.
  static constexpr const char* kBasePath = "/v1/quillory";

  // Listens on 127.0.0.1 on a free port. Requests without a script get 501 "no route".
  FakeBackend();
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  std::string origin() const;    // "http://127.0.0.1:<port>"
  std::string base_url() const;  // origin() + kBasePath

  // Answers METHOD and kBasePath + path (the path without query, exact) with `reply`.
  void on(std::string method, std::string path, BackendReply reply);
  // Forgets the scripts and the recorded requests, and lets go of the requests held without an answer.
  void reset();

  std::vector<BackendRequest> requests() const;
  size_t request_count() const;
  // Waits until at least `n` requests have arrived; false after `timeout`.
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Bytes that are not UTF-8 (a Latin-1 "é" and a byte that never occurs in UTF-8): each becomes one U+FFFD.
inline constexpr std::string_view kInvalidUtf8Body = "caf\xE9 \xFF!";

}  // namespace qy::test
