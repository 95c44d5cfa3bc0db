// One fake backend and one real HTTP client for the whole test binary; the backend base address points at
// the fake. Calls go through the real dispatcher, as the page makes them.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "account/backend.h"
#include "fakes/fake_backend.h"
#include "net/http_client.h"
#include "support/temp_home.h"

namespace qy::test {

// An AppState without a database: the account commands touch only the client.
inline std::unique_ptr<AppState> account_state(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return std::make_unique<AppState>(Connection(), std::make_unique<net::HttpClient>(limit));
}

// Process-wide, never destroyed: the client's I/O thread and the fake's threads live to the end.
inline FakeBackend& shared_backend() {
  static FakeBackend* backend = [] {
    auto* b = new FakeBackend();
    setenv(account::kBackendBaseUrlSetting, b->base_url().c_str(), 1);
    return b;
  }();
  return *backend;
}

inline Invoker& shared_invoker() {
  static Invoker* invoker = new Invoker(account_state());
  return *invoker;
}

// "ok <json>" or "error <text>", so a table row states the whole answer in one text.
inline std::string shown(const Result<JsonText>& r) { return r ? "ok " + *r : "error " + r.error(); }

// An expected answer ending in "*" matches by prefix (the client's and the reader's own texts follow).
inline void expect_answer(const std::string& expected, const Result<JsonText>& got,
                          const std::string& context) {
  const std::string text = shown(got);
  if (!expected.empty() && expected.back() == '*') {
    const std::string prefix = expected.substr(0, expected.size() - 1);
    EXPECT_EQ(text.substr(0, prefix.size()), prefix) << context << "\n  whole answer: " << text;
    EXPECT_GT(text.size(), prefix.size()) << context << ": nothing after the prefix";
  } else {
    EXPECT_EQ(text, expected) << context;
  }
}

// One request as the fake saw it: method and target, then the headers we set, then the body.
inline std::string summary(const BackendRequest& r) {
  std::string out = r.method + " " + r.target;
  for (const char* name : {"Cookie", "Content-Type", "Authorization"})
    if (auto v = r.header(name)) out += " | " + std::string(name) + ": " + *v;
  if (!r.body.empty()) out += " | " + r.body;
  return out;
}

inline std::string sent_summary(const FakeBackend& backend) {
  std::string out;
  for (const auto& r : backend.requests()) out += (out.empty() ? "" : "\n") + summary(r);
  return out;
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override { backend().reset(); }
  FakeBackend& backend() { return shared_backend(); }
  Result<JsonText> call(const std::string& name, const json& args) {
    backend();  // the base address is set before the first call
    return shared_invoker().call(name, args, std::chrono::seconds(30));
  }
};

}  // namespace qy::test
