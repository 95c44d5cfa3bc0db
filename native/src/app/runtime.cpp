#include "app/runtime.h"

namespace qy {

TaskRuntime::TaskRuntime(unsigned min_workers, unsigned max_workers) : max_workers_(max_workers) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < min_workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every worker busy: add one, so a task that blocks never holds up the queue.
    if (idle_ < queue_.size() && workers_.size() < max_workers_)
      workers_.emplace_back([this] { worker_loop(); });
  }
  wake_.notify_one();
}

void TaskRuntime::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Tasks answer their own calls; nothing may escape a worker.
    }
    task = nullptr;
    lock.lock();
  }
}

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: tasks may still run while the process exits.
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

}  // namespace qy
