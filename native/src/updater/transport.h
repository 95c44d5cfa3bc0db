// The updater's own HTTP transport: one curl easy handle per transfer, never the shared client. Only
// https, except plain http to a loopback host (tests); redirects are followed by hand so every hop is held
// to the same rule. Blocking: call it from a runtime task, never from the main thread.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qy::updater {

// https, or http to localhost, 127.0.0.0/8 or [::1].
bool allowed_url(std::string_view url);

struct FetchLimits {
  std::size_t max_bytes;
  std::chrono::seconds total;
};
inline constexpr FetchLimits kManifestLimits{std::size_t{1} << 20, std::chrono::seconds(60)};
inline constexpr FetchLimits kPackageLimits{std::size_t{1} << 30, std::chrono::seconds(1800)};

// The body of a 2xx answer. The error is a short text ending with the address (without its query).
Result<std::string> fetch_text(const std::string& url, FetchLimits limits = kManifestLimits);
// Streams the body of a 2xx answer into `fd` (from its current offset); same errors.
Result<void> fetch_to_fd(const std::string& url, int fd, FetchLimits limits = kPackageLimits);

}  // namespace qy::updater
