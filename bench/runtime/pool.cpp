// The task runtime against GLib's thread pool and a bare thread per task, in the same run, interleaved;
// TaskRuntime, sized as the process-wide one, is the baseline every ratio is taken to.
//   bench_runtime [rounds]      (default 5)
// (a) short tasks submitted from several threads at once: wall time, delay from submit to start
// (b) 1,000 tasks that each block 10 ms (as a call waiting on its reply), handed over at once from one
//     thread: time until all have ended (on a new pool, then again on the same one), threads created
// (c) one submit: the caller's time in it, into an idle pool and within a burst of submits
// Threads created are counted at pthread_create, so the pools' own helper threads count too.
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace {

std::atomic<long> g_threads_created{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const int rc = real(thread, attr, start, arg);
  if (rc == 0) g_threads_created.fetch_add(1, std::memory_order_relaxed);
  return rc;
}

namespace {

using Clock = std::chrono::steady_clock;
using Task = std::function<void()>;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

const unsigned kFloor = std::max(4u, std::thread::hardware_concurrency());  // as TaskRuntime::shared()
constexpr unsigned kCeiling = 256;

struct Executor {
  virtual ~Executor() = default;  // runs what is queued, then joins
  virtual void submit(Task task) = 0;
};

struct Runtime final : Executor {
  qy::TaskRuntime runtime{kFloor, kCeiling};
  void submit(Task task) override { runtime.spawn(std::move(task)); }
};

// GThreadPool takes a pointer: the task is boxed, and run, caught and freed on the pool's thread.
struct GlibPool final : Executor {
  GThreadPool* pool;
  GlibPool(unsigned max_threads, bool exclusive) {
    GError* error = nullptr;
    pool = g_thread_pool_new(run, nullptr, static_cast<gint>(max_threads), exclusive, &error);
    if (!pool) {
      std::fprintf(stderr, "g_thread_pool_new: %s\n", error ? error->message : "?");
      std::exit(1);
    }
  }
  ~GlibPool() override { g_thread_pool_free(pool, FALSE, TRUE); }
  static void run(gpointer data, gpointer) {
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    try {
      (*task)();
    } catch (...) {
    }
  }
  void submit(Task task) override {
    GError* error = nullptr;
    if (!g_thread_pool_push(pool, new Task(std::move(task)), &error)) {
      // The task stays queued; only a thread could not be added.
      std::fprintf(stderr, "g_thread_pool_push: %s\n", error ? error->message : "?");
      g_clear_error(&error);
    }
  }
};

// Detached, so ended threads hold no stack; the destructor waits for the last one.
struct ThreadPerTask final : Executor {
  std::atomic<int> live{0};
  ~ThreadPerTask() override {
    for (int n; (n = live.load()) != 0;) live.wait(n);
  }
  void submit(Task task) override {
    live.fetch_add(1);
    std::thread([this, task = std::move(task)] {
      try {
        task();
      } catch (...) {
      }
      if (live.fetch_sub(1) == 1) live.notify_all();
    }).detach();
  }
};

struct Kind {
  const char* name;
  std::function<std::unique_ptr<Executor>()> make;
  bool in_short_burst;  // a thread for each of 100,000 tasks is left out
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"TaskRuntime", [] { return std::make_unique<Runtime>(); }, true},
      {"GThreadPool shared 256", [] { return std::make_unique<GlibPool>(kCeiling, false); }, true},
      {"GThreadPool exclusive", [] { return std::make_unique<GlibPool>(kFloor, true); }, true},
      {"thread per task", [] { return std::make_unique<ThreadPerTask>(); }, false},
  };
  return all;
}

struct Countdown {
  std::atomic<int> left;
  explicit Countdown(int n) : left(n) {}
  void done() {
    if (left.fetch_sub(1) == 1) left.notify_all();
  }
  void wait() {
    for (int n; (n = left.load()) != 0;) left.wait(n);
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto at = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return v[at];
}

// Everything measured for one kind in one round; a missing figure is negative.
struct Figures {
  double short_wall_ms = -1, start_p50_us = -1, start_p99_us = -1, short_threads = -1;
  double block_wall_ms = -1, block_again_ms = -1, block_threads = -1;
  double submit_idle_ns = -1, submit_burst_ns = -1;
};

// The pool's own start-up is left out: each figure begins on a pool that exists.
long created_by(const std::function<void()>& body) {
  const long before = g_threads_created.load();
  body();
  return g_threads_created.load() - before;
}

constexpr int kSubmitters = 4;
constexpr int kShortPerSubmitter = 25'000;

void short_tasks(const Kind& kind, Figures& f) {
  constexpr int total = kSubmitters * kShortPerSubmitter;
  std::vector<double> start_us(total);
  Countdown left(total);
  auto pool = kind.make();
  const long threads_before = g_threads_created.load();
  std::atomic<bool> go{false};
  std::vector<std::thread> submitters;
  for (int s = 0; s < kSubmitters; ++s) {
    submitters.emplace_back([&, s] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kShortPerSubmitter; ++i) {
        const int slot = s * kShortPerSubmitter + i;
        pool->submit([&, slot, queued = Clock::now()] {
          start_us[static_cast<size_t>(slot)] = ms_between(queued, Clock::now()) * 1e3;
          left.done();
        });
      }
    });
  }
  const auto begin = Clock::now();
  go = true;
  left.wait();
  const auto end = Clock::now();
  for (auto& t : submitters) t.join();
  f.short_threads = static_cast<double>(g_threads_created.load() - threads_before - kSubmitters);
  pool.reset();
  f.short_wall_ms = ms_between(begin, end);
  f.start_p50_us = percentile(start_us, 0.5);
  f.start_p99_us = percentile(start_us, 0.99);
}

constexpr int kBlocking = 1000;
constexpr auto kBlockFor = std::chrono::milliseconds(10);

double blocking_fan_out(Executor& pool) {
  Countdown left(kBlocking);
  const auto begin = Clock::now();
  for (int i = 0; i < kBlocking; ++i)
    pool.submit([&] {
      std::this_thread::sleep_for(kBlockFor);
      left.done();
    });
  left.wait();
  return ms_between(begin, Clock::now());
}

void blocking_tasks(const Kind& kind, Figures& f) {
  auto pool = kind.make();
  f.block_threads = static_cast<double>(created_by([&] {
    f.block_wall_ms = blocking_fan_out(*pool);
    f.block_again_ms = blocking_fan_out(*pool);
  }));
}

void one_submit(const Kind& kind, Figures& f) {
  auto pool = kind.make();
  // Into an idle pool, as a single call from the page is: the caller's time alone, median.
  constexpr int kSingles = 2000;
  std::vector<double> ns;
  ns.reserve(kSingles);
  for (int i = 0; i < kSingles + 100; ++i) {  // the first hundred warm the pool
    Countdown left(1);
    const auto begin = Clock::now();
    pool->submit([&] { left.done(); });
    const auto end = Clock::now();
    left.wait();
    if (i >= 100) ns.push_back(std::chrono::duration<double, std::nano>(end - begin).count());
  }
  f.submit_idle_ns = percentile(ns, 0.5);
  // Within a burst from one thread, as replies handed over one by one: the mean.
  constexpr int kBurst = 10'000;
  Countdown left(kBurst);
  const auto begin = Clock::now();
  for (int i = 0; i < kBurst; ++i) pool->submit([&] { left.done(); });
  const auto end = Clock::now();
  left.wait();
  f.submit_burst_ns = std::chrono::duration<double, std::nano>(end - begin).count() / kBurst;
}

struct Range {
  double lo = 0, hi = 0;
  bool any = false;
  void add(double v) {
    if (v < 0) return;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  }
};

// Per kind, over rounds: the figure itself, or its ratio to the baseline's in the same round.
Range range_of(const std::vector<std::vector<Figures>>& rounds, size_t kind, double Figures::*field,
               bool ratio) {
  Range r;
  for (const auto& round : rounds) {
    const double v = round[kind].*field, base = round[0].*field;
    if (v < 0) continue;
    r.add(ratio ? (base > 0 ? v / base : -1) : v);
  }
  return r;
}

std::string show(const Range& r, const char* unit, bool ratio) {
  if (!r.any) return "—";
  char buf[64];
  const char* fmt = ratio ? "×%.2f–%.2f" : (r.hi >= 100 || !*unit ? "%.0f–%.0f%s" : "%.1f–%.1f%s");
  if (ratio)
    std::snprintf(buf, sizeof buf, fmt, r.lo, r.hi);
  else
    std::snprintf(buf, sizeof buf, fmt, r.lo, r.hi, unit);
  return buf;
}

struct Column {
  const char* label;
  double Figures::*field;
  const char* unit;
};

void print_section(const std::vector<std::vector<Figures>>& rounds, const char* title,
                   const std::vector<Column>& columns, double Figures::*threads) {
  std::printf("%s\n", title);
  for (size_t k = 0; k < kinds().size(); ++k) {
    std::printf("  %-24s", kinds()[k].name);
    for (const auto& c : columns)
      std::printf("  %s %-18s", c.label, show(range_of(rounds, k, c.field, k != 0), c.unit, k != 0).c_str());
    if (threads)
      std::printf("  threads created %s", show(range_of(rounds, k, threads, false), "", false).c_str());
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int n_rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // An idle thread of a shared GLib pool would otherwise carry over to the next pool: each round starts
  // from none, as each TaskRuntime does.
  g_thread_pool_set_max_unused_threads(0);

  std::vector<std::vector<Figures>> rounds;
  for (int r = 0; r < n_rounds; ++r) {
    std::vector<Figures> figures(kinds().size());
    // Each round starts with a different kind, so none always meets the others' leftovers.
    for (size_t i = 0; i < kinds().size(); ++i) {
      const size_t k = (i + static_cast<size_t>(r)) % kinds().size();
      if (kinds()[k].in_short_burst) short_tasks(kinds()[k], figures[k]);
      blocking_tasks(kinds()[k], figures[k]);
      one_submit(kinds()[k], figures[k]);
    }
    rounds.push_back(std::move(figures));
    std::fprintf(stderr, "round %d of %d done\n", r + 1, n_rounds);
  }

  std::printf(
      "bench_runtime: %d rounds, %u cores; baseline TaskRuntime(%u, %u) in absolute figures, the others as "
      "ratios to it in the same round (lower is better), ranges over rounds\n"
      "GThreadPool shared 256: grows on demand up to %u; GThreadPool exclusive: a fixed %u threads\n",
      n_rounds, std::thread::hardware_concurrency(), kFloor, kCeiling, kCeiling, kFloor);
  print_section(rounds, "(a) 100,000 short tasks from 4 threads",
                {{"wall", &Figures::short_wall_ms, " ms"},
                 {"start p50", &Figures::start_p50_us, " µs"},
                 {"start p99", &Figures::start_p99_us, " µs"}},
                &Figures::short_threads);
  print_section(rounds, "(b) 1,000 tasks blocking 10 ms each, handed over at once",
                {{"all ended", &Figures::block_wall_ms, " ms"}, {"again", &Figures::block_again_ms, " ms"}},
                &Figures::block_threads);
  print_section(rounds, "(c) one submit, the caller's time",
                {{"idle pool p50", &Figures::submit_idle_ns, " ns"},
                 {"in a burst, mean", &Figures::submit_burst_ns, " ns"}},
                nullptr);
  return 0;
}
