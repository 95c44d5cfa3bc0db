#include "runtime/runtime.h"

#include <pthread.h>

#include <algorithm>

namespace qy {
namespace {

// A task queued this long, with no task ended meanwhile, means every worker is blocked.
constexpr auto kStuckAfter = std::chrono::milliseconds(2);

}  // namespace

TaskRuntime::TaskRuntime(unsigned min_workers, unsigned max_workers) : max_workers_(max_workers) {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < min_workers; ++i) workers_.emplace_back([this] { worker_loop(); });
  grower_ = std::thread([this] { grow_loop(); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  grow_wake_.notify_all();
  grower_.join();
  for (auto& w : workers_) w.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  bool unserved;
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(Clock::now(), std::move(task));
    unserved = queue_.size() > idle_;
  }
  wake_.notify_one();
  // The grower watches only when some queued task has no idle worker to take it: waking it for every
  // task into an idle pool cost a second thread switch per call.
  if (unserved) grow_wake_.notify_one();
}

void TaskRuntime::spawn_all(std::vector<std::function<void()>>&& tasks) {
  if (tasks.empty()) return;
  const bool one = tasks.size() == 1;
  bool unserved;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto& task : tasks) queue_.emplace_back(now, std::move(task));
    unserved = queue_.size() > idle_;
  }
  tasks.clear();
  if (one) {
    wake_.notify_one();
  } else {
    wake_.notify_all();
  }
  if (unserved) grow_wake_.notify_one();
}

size_t TaskRuntime::worker_count() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void TaskRuntime::grow_loop() {
  std::unique_lock lock(mutex_);
  uint64_t seen = finished_;
  while (!stopping_) {
    if (queue_.empty()) {
      grow_wake_.wait(lock);
      seen = finished_;
      continue;
    }
    const auto due = queue_.front().first + kStuckAfter;
    if (Clock::now() < due) {
      grow_wake_.wait_until(lock, due);
      continue;
    }
    // The oldest task has waited and no task has ended since the last look: the workers are blocked,
    // not merely busy. Add one (created outside the lock, so `spawn` never waits on a thread creation).
    if (finished_ == seen && idle_ == 0 && workers_.size() < max_workers_) {
      lock.unlock();
      std::thread worker([this] { worker_loop(); });
      lock.lock();
      workers_.push_back(std::move(worker));
    }
    seen = finished_;
    grow_wake_.wait_for(lock, kStuckAfter);
  }
}

void TaskRuntime::worker_loop() {
  // Named, so that a profile or a debugger tells the workers apart from the other threads.
  pthread_setname_np(pthread_self(), "qy-task");
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    auto task = std::move(queue_.front().second);
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Tasks answer their own calls; nothing may escape a worker.
    }
    task = nullptr;
    lock.lock();
    ++finished_;
  }
}

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: tasks may still run while the process exits.
  // One worker per core at least: a prompt run's replies arrive together, and each is read (its JSON
  // parsed, its answer written) on a worker.
  static TaskRuntime* runtime = new TaskRuntime(std::max(4u, std::thread::hardware_concurrency()));
  return *runtime;
}

}  // namespace qy
