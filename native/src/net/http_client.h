// The one HTTP client of the process: one libcurl multi handle driven by one I/O thread is the pool.
// Threads: usable from any thread at once. Completions never run on the caller's stack nor on the I/O
// thread: each runs on a task of the runtime, and is released there.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace qy::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A redirect that is followed ends at its head: its body is never read.
  bool follow_redirects = true;
  // When set, a reply whose body breaks off after its head comes back as a response with `body_error`
  // set (and no body) instead of as a failure, so the caller still sees the status.
  bool keep_status_on_body_error = false;
  // When set, a final reply head with a status outside 2xx (a redirect without a Location included) ends
  // the transfer there: the response has its status and headers and no body, which is never read (an
  // error body that trickles or never ends does not hold the answer).
  bool stop_at_error_status = false;
  // When set, the final reply's body goes here chunk by chunk instead of into `body` (no size limit),
  // so a download can be streamed to disk. Runs on the I/O thread: keep it short (a file write).
  // Returning false stops the transfer, which then fails with the body-failure text.
  std::function<bool(std::string_view chunk)> body_sink;
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final reply
  std::string body;
  int64_t latency_ms = 0;  // from the start of the request to the final reply head
  // Only with `keep_status_on_body_error`: the client's body-failure text when the body broke off.
  std::optional<std::string> body_error;
};

// The client's error texts (short description, plus the address without its query where the failure
// concerns the transfer of the request).
inline constexpr const char* kBuilderError = "builder error";
inline constexpr const char* kBodyError = "request or response body error";
inline constexpr const char* kDecodeError = "error decoding response body";
// "error sending request for url (<address without query>)"
std::string sending_error_text(std::string_view url);
// "error following redirect for url (<address without query>)"
std::string redirect_error_text(std::string_view url);
// The address as an error text shows it: normalised, without query and fragment.
std::string url_for_error(std::string_view url);
// A head's line "Name: value" as its name and its value without the blanks and the line break around it;
// nullopt for a line without a colon.
std::optional<std::pair<std::string_view, std::string_view>> header_field(std::string_view line);
// Where a redirect's Location value leads from `base`, resolved as libcurl resolves it; a value it cannot
// read comes back as it is (and is refused when followed).
std::string redirect_target(const std::string& base, const std::string& location);

// Replies larger than this fail with the body-failure text instead of exhausting memory.
inline constexpr size_t kDefaultMaxBodyBytes = size_t{256} << 20;

class HttpClient {
 public:
  // `total_limit`: one timer per request, from its start until its body has been read (redirects
  // included).
  explicit HttpClient(std::chrono::milliseconds total_limit = std::chrono::seconds(300),
                      size_t max_body_bytes = kDefaultMaxBodyBytes);
  // Fails the requests still in flight; must not run on a completion of this client's I/O thread
  // (it never does: completions run on runtime tasks).
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request; `done` gets the response (any status) or the client's error text, exactly once,
  // on a runtime task. Should `done` throw, the exception goes to the failure handler of the runtime task
  // that called `send` (a continuation answers for the same call; outside a task it is written to
  // stderr). Any thread; throws only when the runtime cannot take the completion (out of memory).
  void send(HttpRequest request, std::function<void(Result<HttpResponse>)> done);

  // Blocking form for tools and tests. Must not be called from the I/O thread.
  Result<HttpResponse> send_sync(HttpRequest request);

  // Requests accepted and not yet completed.
  size_t in_flight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "404 Not Found"; "599 <unknown status code>" for a code without a standard reason phrase.
std::string status_text(long code);

// A 2xx status.
inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace qy::net

namespace qy {

// The one HTTP client of the process (one pool, 300 s per request). Fails with the client's error.
Result<std::unique_ptr<net::HttpClient>> build_http_client();

}  // namespace qy
