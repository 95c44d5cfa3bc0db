// The asynchronous task runtime: a worker pool that grows while every worker is busy, so a task that
// blocks (a lock, the Secret Service) never holds up the others. Network waits do not hold a worker:
// they continue from the HTTP client's callbacks.
// Workers are added by a grower thread, never by `spawn`: a burst of a thousand short tasks from the
// main thread costs no thread creation there, and the pool grows only when queued tasks wait while no
// task ends (every worker blocked).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qy {

// Not GLib's GThreadPool: it adds a thread in g_thread_pool_push itself, on the caller's thread, whenever
// none is idle, up to a fixed limit. Limited to 256, a burst of 100,000 short tasks started 117-256 threads
// and took x1.9-2.7 as long; limited to the floor it never grows, so tasks that wait on one another never
// end, and 1,000 tasks blocking 10 ms took x1.7-2.7 as long (bench_runtime).
class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned min_workers = 4, unsigned max_workers = 256);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` on a worker; never blocks the caller.
  void spawn(std::function<void()> task);
  // Runs each of `tasks` on a worker: queued under one lock and woken with one call, so a thread that
  // hands over many at once (the HTTP client's I/O thread, as replies arrive) pays for one wake-up.
  // Should queuing fail, the tasks not queued are left in `tasks`.
  void spawn_all(std::vector<std::function<void()>>&& tasks);

  // The process-wide runtime.
  static TaskRuntime& shared();

  // Workers started so far.
  size_t worker_count();

 private:
  using Clock = std::chrono::steady_clock;
  void worker_loop();
  void grow_loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable grow_wake_;
  std::deque<std::pair<Clock::time_point, std::function<void()>>> queue_;  // with the time each was queued
  std::vector<std::thread> workers_;
  std::thread grower_;
  unsigned idle_ = 0;
  uint64_t finished_ = 0;  // tasks ended so far: the grower's sign of progress
  unsigned max_workers_;
  bool stopping_ = false;
};

}  // namespace qy
