// Bodies that the bridge's private world posts to the application scheme ahead of a call, so that a call's
// bytes reach the native side as one binary body instead of a long text carried by the script message. The
// message then names the upload by its id and the bridge takes the bytes back out (once). Only a POST from
// the application's own origin carrying the run's bridge token is taken; bodies nobody claims are dropped
// after a short time. The token is what proves the sender: the page's own origin is shared by its frames.
// Main thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy::shell {

// The scheme path the uploads go to, and the request header that carries the token.
inline constexpr std::string_view kUploadPath = "/__quillory/upload";
inline constexpr const char* kUploadTokenHeader = "X-Quillory-Token";

enum class UploadRefusal { method, origin, token };

// Who sent a request, as the scheme handler sees it.
struct UploadRequest {
  std::string_view method;
  std::optional<std::string_view> origin;  // the Origin header, when there is one (none from our own origin)
  std::optional<std::string_view> token;   // the token header, when there is one
};

class UploadTable {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kLifetime = std::chrono::seconds(30);

  UploadTable(std::string token, std::string origin) : token_(std::move(token)), origin_(std::move(origin)) {}

  // Whether a request may upload at all (checked before its body is read).
  std::optional<UploadRefusal> check(const UploadRequest& request) const;
  // Keeps a body that passed the check; gives the id a call names it by.
  std::string keep(std::vector<std::uint8_t> body, Clock::time_point now);
  // The body of `id`, removed from the table; nullopt when unknown, already claimed or expired.
  std::optional<std::vector<std::uint8_t>> claim(std::string_view id, Clock::time_point now);
  // Drops every body older than the lifetime; gives how many remain.
  std::size_t sweep(Clock::time_point now);

  std::size_t size() const { return held_.size(); }
  std::size_t bytes_held() const;

 private:
  struct Held {
    std::vector<std::uint8_t> body;
    Clock::time_point at;
  };
  std::string token_;
  std::string origin_;
  std::uint64_t next_ = 1;
  std::map<std::string, Held, std::less<>> held_;
};

// A refusal's status text, for the response.
const char* upload_refusal_reason(UploadRefusal refusal);

}  // namespace qy::shell
