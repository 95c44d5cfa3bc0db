// The asynchronous task runtime: a worker pool that grows while every worker is busy, so a task that
// blocks (a lock, the Secret Service) never holds up the others. Network waits do not hold a worker:
// they continue from the HTTP client's callbacks.
// Workers are added by a grower thread, never by `spawn`: a burst of a thousand short tasks from the
// main thread costs no thread creation there, and the pool grows only when queued tasks wait while no
// task ends (every worker blocked).
// A task is the boundary for exceptions: what escapes one goes to its failure handler (`on_failure`),
// which answers whatever the task was for; a task without one, and a handler that throws itself, are
// reported on stderr. Nothing escapes a worker, and a worker lives on after a failing task.
// Threads: every member may be called from any thread, tasks included; the destructor, never from one of
// the runtime's own tasks.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qy {

// Gets the text of an exception that escaped a task: its `what()`, or nullopt when it is not a
// std::exception. Runs on the worker, after the task.
using TaskFailure = std::function<void(std::optional<std::string> what)>;

// The text of the exception being handled (inside a catch block): its `what()`, or nullopt.
std::optional<std::string> current_exception_text();
// Writes one line to stderr about an exception nobody could answer ("<where> failed: <what>").
void report_unanswered_failure(std::string_view where, const std::optional<std::string>& what);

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

  struct Task {
    std::function<void()> run;
    TaskFailure on_failure;  // may be empty
  };

  // Runs `task` on a worker; never blocks the caller. Without `on_failure`, a task spawned from inside
  // another task takes that task's handler: a continuation answers for the same call.
  void spawn(std::function<void()> task, TaskFailure on_failure = nullptr);
  // Runs each of `tasks` on a worker: queued under one lock and woken with one call, so a thread that
  // hands over many at once (the HTTP client's I/O thread, as replies arrive) pays for one wake-up.
  // Should queuing fail (out of memory), it throws and leaves in `tasks` only those not queued.
  void spawn_all(std::vector<Task>&& tasks);

  // The process-wide runtime.
  static TaskRuntime& shared();

  // The failure handler of the task running on this thread (empty outside a task), for a continuation
  // that another thread spawns later: it then answers for the same call.
  static TaskFailure running_failure();

  // Workers started so far.
  size_t worker_count();

 private:
  using Clock = std::chrono::steady_clock;
  void worker_loop();
  void grow_loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable grow_wake_;
  struct Queued {
    Clock::time_point at;  // when it was queued
    Task task;
  };
  std::deque<Queued> queue_;
  std::vector<std::thread> workers_;
  std::thread grower_;
  unsigned idle_ = 0;
  uint64_t finished_ = 0;  // tasks ended so far: the grower's sign of progress
  unsigned max_workers_;
  bool stopping_ = false;
};

}  // namespace qy
