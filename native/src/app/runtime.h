// The asynchronous task runtime: a worker pool that grows while every worker is busy, so a task that
// blocks (a lock, the Secret Service) never holds up the others. Network waits do not hold a worker:
// they continue from the HTTP client's callbacks.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qy {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned min_workers = 4, unsigned max_workers = 256);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` on a worker; never blocks the caller.
  void spawn(std::function<void()> task);

  // The process-wide runtime.
  static TaskRuntime& shared();

 private:
  void worker_loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  unsigned idle_ = 0;
  unsigned max_workers_;
  bool stopping_ = false;
};

}  // namespace qy
