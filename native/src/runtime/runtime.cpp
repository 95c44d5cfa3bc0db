#include "runtime/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace qy {
namespace {

// A task queued this long, with no task ended meanwhile, means every worker is blocked.
constexpr auto kStuckAfter = std::chrono::milliseconds(2);

// The handler of the task running on this worker, for the tasks it spawns.
thread_local const TaskFailure* t_running_failure = nullptr;

TaskFailure inherited(TaskFailure on_failure) {
  if (!on_failure && t_running_failure) return *t_running_failure;
  return on_failure;
}

}  // namespace

std::optional<std::string> current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::nullopt;
  }
}

void report_unanswered_failure(std::string_view where, const std::optional<std::string>& what) {
  // One write, so that lines of several threads do not interleave.
  std::string line = "quillory: " + std::string(where) + " failed: " + (what ? *what : "unknown exception");
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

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

void TaskRuntime::spawn(std::function<void()> task, TaskFailure on_failure) {
  bool unserved;
  Task queued{std::move(task), inherited(std::move(on_failure))};
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({Clock::now(), std::move(queued)});
    unserved = queue_.size() > idle_;
  }
  wake_.notify_one();
  // The grower watches only when some queued task has no idle worker to take it: waking it for every
  // task into an idle pool cost a second thread switch per call.
  if (unserved) grow_wake_.notify_one();
}

void TaskRuntime::spawn_all(std::vector<Task>&& tasks) {
  if (tasks.empty()) return;
  for (auto& task : tasks) task.on_failure = inherited(std::move(task.on_failure));
  const bool one = tasks.size() == 1;
  size_t queued = 0;
  bool unserved = false;
  // Those already queued are woken and dropped from `tasks` even when a later one fails to queue.
  struct Wake {
    TaskRuntime* self;
    std::vector<Task>& tasks;
    const size_t& queued;
    const bool& unserved;
    bool one;
    ~Wake() {
      if (queued == 0) return;
      tasks.erase(tasks.begin(), tasks.begin() + static_cast<std::ptrdiff_t>(queued));
      if (one) {
        self->wake_.notify_one();
      } else {
        self->wake_.notify_all();
      }
      if (unserved) self->grow_wake_.notify_one();
    }
  } wake{this, tasks, queued, unserved, one};
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  for (auto& task : tasks) {
    queue_.push_back({now, std::move(task)});
    ++queued;
  }
  unserved = queue_.size() > idle_;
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
    const auto due = queue_.front().at + kStuckAfter;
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
    auto task = std::move(queue_.front().task);
    queue_.pop_front();
    lock.unlock();
    t_running_failure = &task.on_failure;
    try {
      task.run();
    } catch (...) {
      auto what = current_exception_text();
      if (task.on_failure) {
        try {
          task.on_failure(std::move(what));
        } catch (...) {
          report_unanswered_failure("the failure handler of a task", current_exception_text());
        }
      } else {
        report_unanswered_failure("a task", what);
      }
    }
    t_running_failure = nullptr;
    // Released here, on the worker: the callbacks may hold the last reference to a call or a client.
    task = {};
    lock.lock();
    ++finished_;
  }
}

TaskFailure TaskRuntime::running_failure() { return t_running_failure ? *t_running_failure : TaskFailure{}; }

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: tasks may still run while the process exits.
  // One worker per core at least: a prompt run's replies arrive together, and each is read (its JSON
  // parsed, its answer written) on a worker.
  static TaskRuntime* runtime = new TaskRuntime(std::max(4u, std::thread::hardware_concurrency()));
  return *runtime;
}

}  // namespace qy
