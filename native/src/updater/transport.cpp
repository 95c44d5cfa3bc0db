/*
 * Fetches an address over curl and hands the body of a 2xx answer to a sink, either a string or a
 * file descriptor. The loop in fetch makes one request per hop; curl's callbacks record in a
 * Transfer what the head said and why a transfer was cut short, and fetch reads that record before
 * curl's own result code. A redirect goes back to the top of the loop, where its target is checked
 * like the first address.
 */
#include "updater/transport.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "net/http_client.h"

namespace qy::updater {
namespace {

constexpr int kMaxRedirects = 10;

struct UrlParts {
  std::string scheme, host;
};

// Splits the address with curl's own URL parser, so the rule is applied to the host as curl reads
// it. With no flags set, a text without a scheme is refused, not guessed at.
std::optional<UrlParts> parts(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto get = [&](CURLUPart part) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), part, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    // The caller owns the text curl_url_get returns, and it must go back through curl_free once
    // copied.
    curl_free(v);
    return s;
  };
  auto scheme = get(CURLUPART_SCHEME), host = get(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  for (auto& c : *scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : *host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return UrlParts{*scheme, *host};
}

bool loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted-quad form only.
  unsigned a, b, c, d;
  // Catches anything after the fourth number: "127.0.0.1.example" fills five fields instead of
  // four and is not loopback.
  char tail;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 &&
         c < 256 && d < 256;
}

std::string where(std::string_view url) { return " (" + net::url_for_error(url) + ")"; }

// State of one hop, shared by fetch and the two callbacks through curl's user pointer; it must
// outlive curl_easy_perform.
struct Transfer {
  std::function<bool(const char*, size_t)> sink;
  std::size_t received = 0;
  std::size_t max_bytes = 0;
  bool over_limit = false;
  bool sink_failed = false;
  long status = 0;
  bool stopped_at_head = false;         // a status other than 2xx: its body was never read
  std::optional<std::string> location;  // of the last head
  CURL* easy = nullptr;
};

// A head whose status is not 2xx ends the transfer before its body, which is never the package (an
// error page or a redirect's body, which may trickle or never end).
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  // A status line opens a new head. One transfer can bring several, such as a 100 before the final
  // answer, so a location from an earlier head is dropped.
  if (line.starts_with("HTTP/")) {
    t->location.reset();
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // Interim 1xx heads are let through because the real head is still to come.
    if (code < 200 || net::is_success(code)) return len;
    t->stopped_at_head = true;
    // Returning less than was given makes curl abort with a write error; stopped_at_head tells
    // fetch that this one was intended.
    return 0;
  }
  auto field = net::header_field(line);
  if (t->location || !field || field->second.empty()) return len;
  std::string name(field->first);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "location") t->location = std::string(field->second);
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  // Counts the bytes as they arrive, so the limit holds even if the server announced no length. A
  // chunk that would cross it is refused whole, and none of it reaches the sink.
  if (t->received + len > t->max_bytes) {
    t->over_limit = true;
    return 0;
  }
  t->received += len;
  if (!t->sink(data, len)) {
    t->sink_failed = true;
    return 0;
  }
  return len;
}

// One address after another until a 2xx answer; every hop must pass allowed_url.
Result<void> fetch(const std::string& start, FetchLimits limits,
                   const std::function<bool(const char*, size_t)>& sink,
                   const std::function<void()>& restart) {
  // A function-local static is initialised once even when several threads arrive together, and a
  // failure is remembered for every later call.
  static const bool inited = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!inited) return fail("the HTTP library could not be initialised");
  std::string url = start;
  for (int hop = 0;; ++hop) {
    if (!allowed_url(url)) return fail("updates are fetched only over https" + where(url));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return fail("the HTTP library could not be initialised");
    Transfer t;
    t.sink = sink;
    t.max_bytes = limits.max_bytes;
    t.easy = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    // The limit covers one hop, since each hop has a new handle: a redirected fetch may take
    // longer in total.
    curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
    // A transfer that stalls for a minute is given up, whatever the total limit says.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(e, CURLOPT_USERAGENT, "quillory-desktop-updater");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // The callbacks' own reasons come before rc, because curl reports each of these aborts only as
    // a general write error.
    if (t.over_limit || rc == CURLE_FILESIZE_EXCEEDED) return fail("the answer is too large" + where(url));
    if (t.sink_failed) return fail(std::string("cannot write the download: ") + std::strerror(errno));
    if (!t.stopped_at_head && rc != CURLE_OK)
      return fail(std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)) + where(url));
    if (status >= 300 && status <= 399) {
      if (!t.location) return fail("status " + net::status_text(status) + " without a location" + where(url));
      // Hops count from 0, so the tenth request is the last: nine redirects are followed and a
      // tenth one fails.
      if (hop + 1 >= kMaxRedirects) return fail("too many redirects" + where(start));
      url = net::redirect_target(url, *t.location);
      // Lets the sink drop whatever it holds, so the final body starts from nothing.
      restart();
      continue;
    }
    if (!net::is_success(status)) return fail("status " + net::status_text(status) + where(url));
    return {};
  }
}

}  // namespace

bool allowed_url(std::string_view url) {
  auto p = parts(url);
  if (!p) return false;
  if (p->scheme == "https") return true;
  return p->scheme == "http" && loopback(p->host);
}

Result<std::string> fetch_text(const std::string& url, FetchLimits limits) {
  std::string body;
  auto r = fetch(
      url, limits, [&](const char* d, size_t n) { return body.append(d, n), true; }, [&] { body.clear(); });
  if (!r) return fail(r.error());
  return body;
}

Result<void> fetch_to_fd(const std::string& url, int fd, FetchLimits limits) {
  // Remembered so that a restart goes back to where the caller stood, not to the start of the
  // file.
  const off_t start = lseek(fd, 0, SEEK_CUR);
  return fetch(
      url, limits,
      [fd](const char* d, size_t n) {
        // write may take only part of the data, so the rest is offered again until nothing is
        // left.
        while (n > 0) {
          ssize_t w = write(fd, d, n);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return false;
          d += w;
          n -= static_cast<size_t>(w);
        }
        return true;
      },
      [fd, start] {
        // Truncating does not move the offset; without the seek the next write would leave a gap
        // of zeros.
        if (ftruncate(fd, start) == 0) lseek(fd, start, SEEK_SET);
      });
}

}  // namespace qy::updater
