// Fan-out of a prompt run: N chat_completion_invoke calls at once through the real dispatcher, against a
// fake provider (in a child process) that holds every request 500 ms before its head. The same N
// requests through a bare libcurl multi handle, in the same run, are the baseline.
//   bench_providers [N...]      (default: 100 1000)
// Prints, per N: wall time as a ratio to the 500 ms hold (cold: new connections; warm: reused), the
// overhead per call over the baseline (wall time over N, each call's own time, CPU), and the peak
// resident memory of this process (the fake runs in its own process).
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "fakes/fake_provider.h"
#include "net/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHoldMs = 500;
// One cold round and the rest warm: the machine is often shared, so the warm median needs enough rounds
// to stand still from one run to the next.
constexpr int kRounds = 12;

double ms_since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Round {
  double wall_ms = 0;       // first request out to last answer in
  double mean_call_ms = 0;  // mean of each call's own start-to-answer time
  double cpu_per_call_ms = 0;
  double issue_ms = 0;  // until the last call was handed over (dispatch loop, or handles added)
  double in_client_ms = -1;  // dispatcher: until every request had reached the HTTP client
  int failures = 0;
  std::string first_error;
};

// The fake provider in a child process, so its memory and threads stay out of the figures.
struct FakeProcess {
  pid_t pid = -1;
  int port = 0;
  int stop_fd = -1;

  // The child also removes `root` once this process is gone, however it ends (a crash or a kill
  // included): the stop pipe closes then, and the child sees it.
  void start(const std::string& root) {
    int port_pipe[2], stop_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) gone(root);
    pid = fork();
    if (pid < 0) gone(root);
    if (pid == 0) {
      // Out of the parent's process group: a Ctrl-C stops the parent, and the child then cleans up.
      setpgid(0, 0);
      close(port_pipe[0]);
      close(stop_pipe[1]);
      qy::test::FakeReply reply =
          qy::test::FakeReply::json(qy::test::FakeProvider::fixture("openai_chat.json"));
      reply.hold_ms = kHoldMs;
      qy::test::FakeProvider fake([reply](const qy::test::RecordedRequest&) { return reply; });
      fake.set_recording(false);
      const int p = fake.port();
      if (write(port_pipe[1], &p, sizeof p) != sizeof p) _exit(1);
      char c;
      while (read(stop_pipe[0], &c, 1) > 0) {
      }
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
      _exit(0);
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    stop_fd = stop_pipe[1];
    if (read(port_pipe[0], &port, sizeof port) != sizeof port) {
      stop();
      gone(root);
    }
    close(port_pipe[0]);
  }

  // Waits until the child has removed the data folder.
  void stop() {
    if (stop_fd < 0) return;
    close(std::exchange(stop_fd, -1));
    waitpid(pid, nullptr, 0);
  }

  // A fake that could not start: nothing to measure.
  [[noreturn]] static void gone(const std::string& root) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::fprintf(stderr, "the fake provider did not start\n");
    std::exit(1);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// The same requests as the chat command sends, through one bare multi handle kept across rounds.
class RawCurl {
 public:
  RawCurl() { multi_ = curl_multi_init(); }
  ~RawCurl() { curl_multi_cleanup(multi_); }

  Round run(const std::string& url, const std::string& body, int n) {
    struct Req {
      CURL* easy;
      curl_slist* headers;
      std::string reply;
      Clock::time_point start;
    };
    std::vector<Req> reqs(static_cast<size_t>(n));
    const double cpu0 = cpu_ms();
    const auto start = Clock::now();
    for (auto& r : reqs) {
      r.start = Clock::now();
      r.easy = curl_easy_init();
      r.headers = curl_slist_append(nullptr, "Authorization: Bearer sk-bench");
      r.headers = curl_slist_append(r.headers, "Content-Type: application/json");
      r.headers = curl_slist_append(r.headers, "Expect:");
      curl_easy_setopt(r.easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(r.easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(r.easy, CURLOPT_HTTPHEADER, r.headers);
      curl_easy_setopt(r.easy, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(r.easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(
          r.easy, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t c, void* u) {
            static_cast<std::string*>(u)->append(d, s * c);
            return s * c;
          });
      curl_easy_setopt(r.easy, CURLOPT_WRITEDATA, &r.reply);
      curl_easy_setopt(r.easy, CURLOPT_PRIVATE, &r);
      curl_multi_add_handle(multi_, r.easy);
    }
    Round out;
    out.issue_ms = ms_since(start, Clock::now());
    double sum = 0;
    Clock::time_point last = start;
    int running = 1, left = n;
    while (left > 0) {
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Req* r = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
        long status = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        const auto now = Clock::now();
        sum += ms_since(r->start, now);
        last = now;
        if (msg->data.result != CURLE_OK || status != 200) ++out.failures;
        curl_multi_remove_handle(multi_, r->easy);
        curl_easy_cleanup(r->easy);
        curl_slist_free_all(r->headers);
        --left;
      }
      if (left > 0) curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    out.wall_ms = ms_since(start, last);
    out.mean_call_ms = sum / n;
    out.cpu_per_call_ms = (cpu_ms() - cpu0) / n;
    return out;
  }

 private:
  CURLM* multi_;
};

Round run_dispatch(qy::DispatchHost& host, qy::net::HttpClient& client, const std::string& provider_id, int n) {
  std::mutex m;
  std::condition_variable cv;
  int answered = 0;
  Round out;
  double sum = 0;
  Clock::time_point last;
  const std::string args = R"({"input":{"providerId":")" + provider_id +
                           R"(","modelId":"gpt-4o-mini","messages":[{"role":"user","content":"Say hi"}],)"
                           R"("parameters":{"temperature":0.2}}})";
  const double cpu0 = cpu_ms();
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    const auto call_start = Clock::now();
    qy::CommandCall call{"chat_completion_invoke", qy::JsonArgsText{args},
                         [&, call_start](qy::Result<qy::JsonText> r) {
                           const auto now = Clock::now();
                           std::lock_guard lock(m);
                           sum += ms_since(call_start, now);
                           last = std::max(last, now);
                           if (!r) {
                             if (out.failures++ == 0) out.first_error = r.error();
                           }
                           if (++answered == n) cv.notify_all();
                         }};
    qy::dispatch_command(host, std::move(call));
  }
  const double issued = ms_since(start, Clock::now());
  // The calls' own work before the network: until every request is in the client (or answered).
  for (;;) {
    {
      std::lock_guard lock(m);
      if (answered == n) break;
    }
    if (client.in_flight() + static_cast<size_t>(answered) >= static_cast<size_t>(n)) {
      out.in_client_ms = ms_since(start, Clock::now());
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  std::unique_lock lock(m);
  out.issue_ms = issued;
  cv.wait(lock, [&] { return answered == n; });
  out.wall_ms = ms_since(start, last);
  out.mean_call_ms = sum / n;
  out.cpu_per_call_ms = (cpu_ms() - cpu0) / n;
  return out;
}

// Rounds sorted by wall time: the best shows the cost with the least noise from other work on the
// machine, the median a typical round.
std::vector<Round> sorted(std::vector<Round> rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const Round& a, const Round& b) { return a.wall_ms < b.wall_ms; });
  return rounds;
}

void print_row(const char* what, const Round& r) {
  std::printf(
      "  %-24s wall %7.1f ms  ratio %5.3f  mean/call %7.1f ms  cpu/call %6.3f ms  issued in %6.1f ms"
      "%s  failures %d%s%s\n",
      what, r.wall_ms, r.wall_ms / kHoldMs, r.mean_call_ms, r.cpu_per_call_ms, r.issue_ms,
      r.in_client_ms < 0 ? "" : ("  in client by " + std::to_string(static_cast<int>(r.in_client_ms)) + " ms").c_str(),
      r.failures, r.first_error.empty() ? "" : "  first: ", r.first_error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000};

  // Every call holds a socket at the client and one at the fake.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);

  char tmpl[] = "/tmp/qy-bench-providers-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  // Before any thread exists.
  FakeProcess fake;
  fake.start(root);
  // Every way out of main goes through here; the child covers the rest.
  struct Cleanup {
    FakeProcess& fake;
    const std::string& root;
    void run() {
      fake.stop();
      std::error_code ec;
      std::filesystem::remove_all(root, ec);  // in case the child was killed first
    }
    ~Cleanup() { run(); }
  } cleanup{fake, root};
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("QUILLORY_OPENAI_ORIGIN", fake.origin().c_str(), 1);

  auto state = qy::setup_state();
  if (!state) {
    std::fprintf(stderr, "setup failed: %s\n", state.error().c_str());
    return 1;
  }
  qy::AppState* shared = state->release();  // lives to the end of the process, as in the program
  qy::DesktopAppHandle app;
  qy::DispatchHost host{[shared] { return shared; }, &app, &qy::TaskRuntime::shared()};
  auto added = qy::providers_upsert(*shared, qy::ProviderUpsertInput{std::nullopt, "bench", "openai",
                                                                     std::string("sk-bench"), std::nullopt});
  if (!added) {
    std::fprintf(stderr, "provider: %s\n", added.error().c_str());
    return 1;
  }
  const std::string provider_id = qy::json::parse(*added).at("id").get<std::string>();

  const std::string url = fake.origin() + "/v1/chat/completions";
  const std::string body =
      R"({"messages":[{"content":"Say hi","role":"user"}],"model":"gpt-4o-mini","temperature":0.2})";

  std::printf("fan-out against a fake provider holding each request %d ms before its head (%d rounds)\n",
              kHoldMs, kRounds);
  RawCurl raw;
  for (int n : sizes) {
    std::vector<Round> raw_rounds, ours_rounds;
    for (int round = 0; round < kRounds; ++round) {
      // Alternate which goes first, so neither always meets the other's leftovers.
      if (round % 2 == 0) {
        raw_rounds.push_back(raw.run(url, body, n));
        ours_rounds.push_back(run_dispatch(host, *shared->client, provider_id, n));
      } else {
        ours_rounds.push_back(run_dispatch(host, *shared->client, provider_id, n));
        raw_rounds.push_back(raw.run(url, body, n));
      }
    }
    std::printf("N = %d\n", n);
    const auto raw_warm = sorted({raw_rounds.begin() + 1, raw_rounds.end()});
    const auto ours_warm = sorted({ours_rounds.begin() + 1, ours_rounds.end()});
    const Round& raw_median = raw_warm[raw_warm.size() / 2];
    const Round& ours_median = ours_warm[ours_warm.size() / 2];
    print_row("raw libcurl, cold", raw_rounds.front());
    print_row("dispatcher, cold", ours_rounds.front());
    print_row("raw libcurl, warm best", raw_warm.front());
    print_row("dispatcher, warm best", ours_warm.front());
    print_row("raw libcurl, warm med", raw_median);
    print_row("dispatcher, warm med", ours_median);
    // Overhead per call against raw libcurl: the fan-out's wall time over N, each call's own time, CPU.
    auto overhead = [n](const char* what, const Round& ours, const Round& base) {
      std::printf("  overhead per call, %-9s wall/N %+.3f ms  mean time %+.2f ms  cpu %+.3f ms\n", what,
                  (ours.wall_ms - base.wall_ms) / n, ours.mean_call_ms - base.mean_call_ms,
                  ours.cpu_per_call_ms - base.cpu_per_call_ms);
    };
    std::printf("  dispatcher over raw libcurl: cold %.3f  warm best %.3f  warm med %.3f\n",
                ours_rounds.front().wall_ms / raw_rounds.front().wall_ms,
                ours_warm.front().wall_ms / raw_warm.front().wall_ms, ours_median.wall_ms / raw_median.wall_ms);
    overhead("cold", ours_rounds.front(), raw_rounds.front());
    overhead("warm best", ours_warm.front(), raw_warm.front());
    overhead("warm med", ours_median, raw_median);
    std::printf("  peak memory so far (VmHWM) %ld KiB, now (VmRSS) %ld KiB, threads %ld\n",
                status_kib("VmHWM"), status_kib("VmRSS"), status_kib("Threads"));
  }
  cleanup.run();
  std::fflush(stdout);
  // The runtime and the client live to the end of the process.
  std::_Exit(0);
}
