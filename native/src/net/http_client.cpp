// The libcurl client. One multi handle, owned by one I/O thread that waits on epoll and hands libcurl
// only the sockets that are ready (the multi socket interface); other threads only queue requests and
// wake the thread. Redirects are followed here, not by libcurl, so that the credentials of every kind
// (x-api-key included) are dropped when the origin changes and the limit covers all hops.
#include "net/http_client.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "runtime/runtime.h"

namespace qy::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 10;

// Owners of the libcurl handles.
struct EasyFree {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using EasyHandle = std::unique_ptr<CURL, EasyFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;

// A file descriptor of our own (the epoll set, the wake-up eventfd).
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct CurlUrl {
  CURLU* h = curl_url();
  CurlUrl() = default;
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;
  ~CurlUrl() { curl_url_cleanup(h); }

  bool parse(const std::string& url) {
    return h && curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_http_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  CurlUrl u;
  if (!u.parse(url)) return std::nullopt;
  return Origin{ascii_lower(u.get(CURLUPART_SCHEME)), ascii_lower(u.get(CURLUPART_HOST)),
                u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A header line that cannot be sent as given (a line break would smuggle a header or a request).
bool header_is_valid(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_token_char(c)) return false;
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return true;
  return false;
}

void remove_headers(std::vector<std::pair<std::string, std::string>>& headers,
                    std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) {
    for (auto n : names)
      if (iequals(h.first, n)) return true;
    return false;
  });
}

bool is_redirect_status(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

struct Transfer {
  HttpRequest req;
  std::function<void(Result<HttpResponse>)> done;
  TaskFailure on_failure;  // the sending task's: it answers should `done` throw
  Clock::time_point start;
  Clock::time_point deadline;
  size_t max_body = 0;
  int redirects = 0;

  // The current hop. The easy handle is declared after its header list, so it goes first: it points at
  // the list until it is cleaned up.
  HeaderList header_list;
  EasyHandle easy;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool head_done = false;
  Clock::time_point head_time;
  bool body_refused = false;               // too large, or refused by the sink
  bool stopped_at_head = false;            // a redirect or an error status ended the transfer before its body
  std::optional<std::string> redirect_to;  // the redirect to follow, when one ended it

  void release_hop() {
    easy.reset();
    header_list.reset();
    status = 0;
    headers.clear();
    body.clear();
    head_done = false;
    body_refused = false;
    stopped_at_head = false;
    redirect_to.reset();
  }
};

// Kept over curl_easy_nextheader: libcurl 7.88.1 gives an empty value there as "\r", and the end of the
// final head (its time, the reset after a 1xx head) would still need this callback. It was no faster:
// bench_providers at N=1000 warm 1.02-1.07 against 1.02-1.10 here.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new head (after an interim 1xx one): parse "HTTP/x code reason".
    t->headers.clear();
    t->head_done = false;
    t->status = 0;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      for (size_t i = sp + 1; i < line.size() && i <= sp + 3 && line[i] >= '0' && line[i] <= '9'; ++i)
        code = code * 10 + (line[i] - '0');
      t->status = code;
    }
    return n;
  }
  if (t->head_done) return n;  // trailers
  if (line == "\r\n" || line == "\n") {
    if (t->status >= 200) {
      t->head_done = true;
      t->head_time = Clock::now();
      // A redirect to follow, or an error status the caller wants at its head, ends the transfer before
      // any of its body: that body may trickle or never end.
      if (t->req.follow_redirects && is_redirect_status(t->status)) {
        for (const auto& [name, value] : t->headers) {
          if (!iequals(name, "Location")) continue;
          if (!value.empty()) t->redirect_to = redirect_target(t->req.url, value);
          break;
        }
      }
      if (t->redirect_to || (t->req.stop_at_error_status && !is_success(t->status))) {
        t->stopped_at_head = true;
        return 0;  // aborts the transfer
      }
    }
    return n;
  }
  if (auto field = header_field(line)) t->headers.emplace_back(field->first, field->second);
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->req.body_sink) {
    if (t->req.body_sink(std::string_view(data, n))) return n;
    t->body_refused = true;
    return 0;
  }
  if (t->body.size() + n > t->max_body) {
    t->body_refused = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

// Runs `done` once on a runtime worker. The callbacks (and whatever they hold, possibly the last reference
// to this client) are released there too, never on the I/O thread, which could not join itself.
// Should `done` throw, the exception goes to `on_failure`, the handler of the task that sent the request,
// as for any continuation of that task (without one, to stderr); `done` is not called again.
// With `batch`, the task is added to it for the caller to hand over with the others (`hand_over`).
void deliver(std::function<void(Result<HttpResponse>)> done, Result<HttpResponse> result,
             TaskFailure on_failure, std::function<bool(std::string_view)> sink = nullptr,
             std::vector<TaskRuntime::Task>* batch = nullptr) {
  struct Completion {
    std::function<void(Result<HttpResponse>)> done;
    Result<HttpResponse> result;
    std::function<bool(std::string_view)> sink;
  };
  auto job = std::make_shared<Completion>(Completion{std::move(done), std::move(result), std::move(sink)});
  TaskRuntime::Task task{[job] {
                           auto held = std::move(job->sink);
                           job->done(std::move(job->result));
                         },
                         std::move(on_failure)};
  if (batch) return batch->push_back(std::move(task));
  TaskRuntime::shared().spawn(std::move(task.run), std::move(task.on_failure));
}

// Set on each client's I/O thread.
thread_local bool on_io_thread = false;

// Hands a batch made by `deliver` to the runtime, leaving it empty. Should that fail (out of memory), what
// was not queued stays in the batch for the next pass.
void hand_over(std::vector<TaskRuntime::Task>& batch) {
  if (batch.empty()) return;
  TaskRuntime::shared().spawn_all(std::move(batch));
}

}  // namespace

std::string url_for_error(std::string_view url) {
  CurlUrl u;
  if (u.parse(std::string(url))) {
    curl_url_set(u.h, CURLUPART_QUERY, nullptr, 0);
    curl_url_set(u.h, CURLUPART_FRAGMENT, nullptr, 0);
    curl_url_set(u.h, CURLUPART_USER, nullptr, 0);
    curl_url_set(u.h, CURLUPART_PASSWORD, nullptr, 0);
    auto out = u.get(CURLUPART_URL);
    if (!out.empty()) return out;
  }
  const auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

std::optional<std::pair<std::string_view, std::string_view>> header_field(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return std::pair{line.substr(0, colon), value};
}

std::string redirect_target(const std::string& base, const std::string& location) {
  CurlUrl u;
  if (!u.parse(base) || curl_url_set(u.h, CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
    return location;
  auto out = u.get(CURLUPART_URL);
  return out.empty() ? location : out;
}

std::string sending_error_text(std::string_view url) {
  return "error sending request for url (" + url_for_error(url) + ")";
}

std::string redirect_error_text(std::string_view url) {
  return "error following redirect for url (" + url_for_error(url) + ")";
}

struct HttpClient::Impl {
  std::chrono::milliseconds limit;
  size_t max_body;
  MultiHandle multi;
  Fd epoll_fd;
  Fd wake_fd;  // eventfd: a request is queued, or the client is stopping

  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;  // guarded by mutex
  bool stopping = false;                            // guarded by mutex
  std::atomic<size_t> in_flight{0};

  // I/O thread only.
  std::unordered_map<Transfer*, std::unique_ptr<Transfer>> active;
  std::vector<TaskRuntime::Task> answers;  // completions of the current pass, not yet handed over
  bool timer_set = false;
  Clock::time_point timer_due;
  std::thread io;

  Impl(std::chrono::milliseconds l, size_t m) : limit(l), max_body(m) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi.reset(curl_multi_init());
    epoll_fd.reset(::epoll_create1(EPOLL_CLOEXEC));
    wake_fd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!multi || epoll_fd.get() < 0 || wake_fd.get() < 0)
      throw std::runtime_error("could not create the connection pool");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd.get();
    ::epoll_ctl(epoll_fd.get(), EPOLL_CTL_ADD, wake_fd.get(), &ev);
    curl_multi_setopt(multi.get(), CURLMOPT_SOCKETFUNCTION, on_socket);
    curl_multi_setopt(multi.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi.get(), CURLMOPT_TIMERFUNCTION, on_timer);
    curl_multi_setopt(multi.get(), CURLMOPT_TIMERDATA, this);
    io = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake();
    io.join();
  }

  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd.get(), &one, sizeof one);
  }

  // libcurl says which sockets to watch (I/O thread, inside curl calls).
  static int on_socket(CURL*, curl_socket_t s, int what, void* user, void*) {
    auto* self = static_cast<Impl*>(user);
    if (what == CURL_POLL_REMOVE) {
      ::epoll_ctl(self->epoll_fd.get(), EPOLL_CTL_DEL, s, nullptr);
      return 0;
    }
    epoll_event ev{};
    ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.fd = s;
    if (::epoll_ctl(self->epoll_fd.get(), EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT)
      ::epoll_ctl(self->epoll_fd.get(), EPOLL_CTL_ADD, s, &ev);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->timer_set = timeout_ms >= 0;
    if (self->timer_set) self->timer_due = Clock::now() + std::chrono::milliseconds(timeout_ms);
    return 0;
  }

  void submit(std::unique_ptr<Transfer> t) {
    ++in_flight;
    bool first = false;
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        // Only the first of a batch wakes the thread: it takes the whole batch at once.
        first = incoming.empty();
        incoming.push_back(std::move(t));
      }
    }
    if (t) {
      auto text = sending_error_text(t->req.url);
      complete(std::move(t), fail(std::move(text)));
      return;
    }
    if (first) wake();
  }

  void complete(std::unique_ptr<Transfer> t, Result<HttpResponse> result) {
    auto done = std::move(t->done);
    auto on_failure = std::move(t->on_failure);
    auto sink = std::move(t->req.body_sink);
    t.reset();
    --in_flight;
    // On the I/O thread the answers of one pass go to the runtime together, at the end of the pass.
    deliver(std::move(done), std::move(result), std::move(on_failure), std::move(sink),
            on_io_thread ? &answers : nullptr);
  }

  // Finishes a transfer that is in `active`.
  void complete_active(Transfer* t, Result<HttpResponse> result) {
    auto it = active.find(t);
    auto owned = std::move(it->second);
    active.erase(it);
    complete(std::move(owned), std::move(result));
  }

  // Makes the easy handle of the current hop of `t`, every option set but the time left. Any thread: a
  // first hop is made on the caller's thread, so that a burst of requests does not queue its handle setup
  // on the one I/O thread. False when libcurl could not make a handle.
  static bool prepare_hop(Transfer* t) {
    t->easy.reset(curl_easy_init());
    CURL* e = t->easy.get();
    if (!e) return false;
    const auto& r = t->req;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Over TLS, wait for a multiplexed HTTP/2 connection instead of opening one per request; plain
    // http is HTTP/1.1 here, where waiting would only queue requests behind each other.
    if (r.url.size() >= 8 && iequals(std::string_view(r.url).substr(0, 8), "https://"))
      curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);

    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (r.method == "POST" || !r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      }
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : r.headers) {
      // "Name:" would make libcurl drop the header; "Name;" sends it empty.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // No 100-continue round trip, and no form content type the caller did not ask for.
    list = curl_slist_append(list, "Expect:");
    if (!has_header(r.headers, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
    t->header_list.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    return true;
  }

  // Starts the current hop of `t` (already in `active`), making its handle unless the caller made it;
  // false when it could not start.
  bool start_hop(Transfer* t) {
    const auto now = Clock::now();
    if (now >= t->deadline) {
      complete_active(t, fail(sending_error_text(t->req.url)));
      return false;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(t->deadline - now).count();
    if (!t->easy && !prepare_hop(t)) {
      complete_active(t, fail(sending_error_text(t->req.url)));
      return false;
    }
    curl_easy_setopt(t->easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, remaining)));
    if (curl_multi_add_handle(multi.get(), t->easy.get()) != CURLM_OK) {
      complete_active(t, fail(sending_error_text(t->req.url)));
      return false;
    }
    return true;
  }

  void follow(Transfer* t, const std::string& next) {
    if (t->redirects >= kMaxRedirects) return complete_active(t, fail(redirect_error_text(t->req.url)));
    const auto from = origin_of(t->req.url);
    const auto to = origin_of(next);
    if (!to || !is_http_scheme(to->scheme)) return complete_active(t, fail(redirect_error_text(t->req.url)));
    if (!from || !(*from == *to))
      remove_headers(t->req.headers,
                     {"Authorization", "Proxy-Authorization", "Cookie", "WWW-Authenticate", "x-api-key"});
    if (t->status == 301 || t->status == 302 || t->status == 303) {
      // As browsers do: the next request is a GET without the body.
      t->req.body.clear();
      remove_headers(t->req.headers,
                     {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"});
      if (t->req.method != "GET" && t->req.method != "HEAD") t->req.method = "GET";
    }
    t->req.url = next;
    ++t->redirects;
    t->release_hop();
    start_hop(t);
  }

  // The response of the current hop with its head and no body.
  static HttpResponse head_response(Transfer* t) {
    HttpResponse response;
    response.status = t->status;
    response.headers = std::move(t->headers);
    response.latency_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t->head_time - t->start).count();
    return response;
  }

  void finished(Transfer* t, CURLcode rc) {
    curl_multi_remove_handle(multi.get(), t->easy.get());
    if (t->stopped_at_head) {
      if (t->redirect_to) return follow(t, std::string(*t->redirect_to));
      return complete_active(t, head_response(t));
    }
    // libcurl ends a reply whose connection closed inside the head without an error: that is no reply.
    if (rc == CURLE_OK && !t->body_refused && t->head_done) {
      HttpResponse response = head_response(t);
      response.body = std::move(t->body);
      return complete_active(t, std::move(response));
    }
    if (t->head_done) {
      if (!t->req.keep_status_on_body_error) return complete_active(t, fail(kBodyError));
      HttpResponse response = head_response(t);
      response.body_error = kBodyError;
      return complete_active(t, std::move(response));
    }
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
      return complete_active(t, fail(kBuilderError));
    complete_active(t, fail(sending_error_text(t->req.url)));
  }

  void drain_messages() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      if (t) finished(t, msg->data.result);
    }
  }

  void run() {
    pthread_setname_np(pthread_self(), "qy-http-io");
    on_io_thread = true;
    // Peers that close early must not kill the process.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    std::vector<epoll_event> events(256);
    // The thread's boundary: it must outlive a failed pass (out of memory), or every request after it
    // would hang. What was not handed over stays in `answers` for the next pass.
    for (;;) {
      try {
        if (!pass(events)) break;
      } catch (...) {
        report_unanswered_failure("a pass of the HTTP client's I/O thread", current_exception_text());
      }
    }
    try {
      shut_down();
    } catch (...) {
      report_unanswered_failure("the HTTP client's shutdown", current_exception_text());
    }
  }

  // One wake-up of the I/O thread; false once the client is stopping.
  bool pass(std::vector<epoll_event>& events) {
    std::vector<std::unique_ptr<Transfer>> batch;
    {
      std::lock_guard lock(mutex);
      if (stopping) return false;
      batch.swap(incoming);
    }
    for (auto& owned : batch) {
      Transfer* t = owned.get();
      active.emplace(t, std::move(owned));
      start_hop(t);
    }
    // A hop that could not start has its answer already: it goes now, not after the wait below.
    hand_over(answers);
    // Only the sockets that are ready are handed to libcurl, so a thousand idle transfers cost
    // nothing per wake-up. Kept over curl_multi_poll + curl_multi_perform, which poll every socket and
    // walk every handle each pass: with 1,000 requests held open, one more request measured 4.7-7.5 ms
    // of this thread's CPU against 0.16-0.22 ms here; bench_providers at N=1000 showed no clear gain
    // (warm 0.97-1.08 against 1.02-1.10, cold 1.03-1.40 against 0.97-1.26).
    int wait_ms = 1000;
    if (timer_set) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(timer_due - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<int64_t>(left, 0, 1000));
    }
    const int n = ::epoll_wait(epoll_fd.get(), events.data(), static_cast<int>(events.size()), wait_ms);
    int running = 0;
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_fd.get()) {
        uint64_t count;
        [[maybe_unused]] auto r = ::read(wake_fd.get(), &count, sizeof count);
        continue;
      }
      int flags = 0;
      if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
      curl_multi_socket_action(multi.get(), fd, flags, &running);
    }
    if (timer_set && Clock::now() >= timer_due) {
      timer_set = false;
      curl_multi_socket_action(multi.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    }
    drain_messages();
    hand_over(answers);
    return true;
  }

  // Shutting down: every request still open gets its answer.
  void shut_down() {
    std::vector<std::unique_ptr<Transfer>> rest;
    {
      std::lock_guard lock(mutex);
      rest.swap(incoming);
    }
    for (auto& [ptr, owned] : active) {
      if (owned->easy) curl_multi_remove_handle(multi.get(), owned->easy.get());
      rest.push_back(std::move(owned));
    }
    active.clear();
    for (auto& t : rest) {
      const std::string url = t->req.url;
      complete(std::move(t), fail(sending_error_text(url)));
    }
    hand_over(answers);
  }
};

HttpClient::HttpClient(std::chrono::milliseconds total_limit, size_t max_body_bytes)
    : impl_(std::make_unique<Impl>(total_limit, max_body_bytes)) {}

HttpClient::~HttpClient() = default;

void HttpClient::send(HttpRequest request, std::function<void(Result<HttpResponse>)> done) {
  const auto start = Clock::now();
  bool valid = true;
  {
    CurlUrl u;
    valid = u.parse(request.url) && is_http_scheme(ascii_lower(u.get(CURLUPART_SCHEME)));
  }
  for (const auto& [name, value] : request.headers) valid = valid && header_is_valid(name, value);
  auto on_failure = TaskRuntime::running_failure();
  if (!valid) {
    // Nothing is sent.
    deliver(std::move(done), fail(kBuilderError), std::move(on_failure));
    return;
  }
  auto t = std::make_unique<Transfer>();
  t->req = std::move(request);
  t->done = std::move(done);
  t->on_failure = std::move(on_failure);
  t->start = start;
  t->deadline = start + impl_->limit;
  t->max_body = impl_->max_body;
  // Should this fail, the I/O thread tries again and answers the failure.
  (void)Impl::prepare_hop(t.get());
  impl_->submit(std::move(t));
}

Result<HttpResponse> HttpClient::send_sync(HttpRequest request) {
  std::promise<Result<HttpResponse>> promise;
  auto future = promise.get_future();
  send(std::move(request), [&promise](Result<HttpResponse> r) { promise.set_value(std::move(r)); });
  return future.get();
}

size_t HttpClient::in_flight() const { return impl_->in_flight.load(); }

std::string status_text(long code) {
  // The standard reason phrases.
  static constexpr std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [c, reason] : kReasons)
    if (c == code) return std::to_string(code) + " " + reason;
  return std::to_string(code) + " <unknown status code>";
}

}  // namespace qy::net

namespace qy {
Result<std::unique_ptr<net::HttpClient>> build_http_client() {
  try {
    auto client = std::make_unique<net::HttpClient>();
    return client;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
}  // namespace qy
