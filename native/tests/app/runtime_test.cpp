// The task runtime grows when its workers are blocked, so blocked tasks never hold up the others.
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qy {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, TasksBlockedOnEachOtherAllFinish) {
  // Twenty tasks that each wait until all twenty have started: only a pool that grows lets them end, whether
  // they are handed over one by one or as one batch (which must wake every worker).
  using Submit = void (*)(TaskRuntime&, std::vector<std::function<void()>>&&);
  const std::pair<const char*, Submit> submits[] = {
      {"one by one", [](TaskRuntime& r, std::vector<std::function<void()>>&& tasks) {
         for (auto& task : tasks) r.spawn(std::move(task));
       }},
      {"as one batch", [](TaskRuntime& r, std::vector<std::function<void()>>&& tasks) {
         std::vector<TaskRuntime::Task> batch;
         for (auto& task : tasks) batch.push_back({std::move(task), nullptr});
         r.spawn_all(std::move(batch));
       }},
  };
  for (const auto& [how, submit] : submits) {
    TaskRuntime runtime(2, 64);
    constexpr int kTasks = 20;
    std::mutex m;
    std::condition_variable cv;
    int started = 0, finished = 0;
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < kTasks; ++i) {
      tasks.push_back([&] {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait_for(lock, 20s, [&] { return started == kTasks; });
        ++finished;
        cv.notify_all();
      });
    }
    submit(runtime, std::move(tasks));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return finished == kTasks; })) << how;
    EXPECT_GE(runtime.worker_count(), static_cast<size_t>(kTasks)) << how;
  }
}

TEST(TaskRuntime, ABurstOfShortTasksDoesNotGrowThePool) {
  TaskRuntime runtime(4, 256);
  std::atomic<int> done{0};
  for (int i = 0; i < 1000; ++i) runtime.spawn([&] { ++done; });
  while (done.load() < 1000) std::this_thread::sleep_for(1ms);
  // Short tasks are drained by the workers there are; at most a few are added while they do.
  EXPECT_LT(runtime.worker_count(), 40u);
}

TEST(TaskRuntime, EveryTaskRunsEvenWhenOneThrows) {
  std::atomic<int> done{0};
  {
    TaskRuntime runtime(1, 4);
    runtime.spawn([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 10; ++i) runtime.spawn([&] { ++done; });
  }  // the destructor drains the queue
  EXPECT_EQ(done.load(), 10);
}

TEST(TaskRuntime, SpawnAllRunsEachTaskOfTheBatchOnce) {
  for (const int count : {0, 1, 2, 7, 500}) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    {
      TaskRuntime runtime(3, 8);
      std::vector<TaskRuntime::Task> batch;
      for (int i = 0; i < count; ++i) batch.push_back({[&runs, i] { ++runs[static_cast<size_t>(i)]; }, nullptr});
      runtime.spawn_all(std::move(batch));
      EXPECT_TRUE(batch.empty()) << count;
    }  // the destructor drains the queue
    for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << count << " #" << i;
  }
}

// What escapes a task goes to its failure handler, or to one line on stderr without one; either way the
// one worker goes on to the next task.
TEST(TaskRuntime, AnEscapingExceptionGoesToTheHandlerOrToStderr) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool with_handler;
    bool handler_throws;
    std::optional<std::string> handed;  // what the handler gets
    std::string line;                   // on stderr
  };
  const Case cases[] = {
      {"exception, handler", [] { throw std::runtime_error("reply unreadable"); }, true, false,
       "reply unreadable", ""},
      {"non-exception, handler", [] { throw 7; }, true, false, std::nullopt, ""},
      {"exception, no handler", [] { throw std::runtime_error("boom"); }, false, false, std::nullopt,
       "quillory: a task failed: boom\n"},
      {"non-exception, no handler", [] { throw 7; }, false, false, std::nullopt,
       "quillory: a task failed: unknown exception\n"},
      {"the handler throws", [] { throw std::runtime_error("first"); }, true, true, "first",
       "quillory: the failure handler of a task failed: second\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::optional<std::string>> handed;
    std::promise<void> next_ran;
    testing::internal::CaptureStderr();
    {
      TaskRuntime runtime(1, 1);
      TaskFailure on_failure;
      if (c.with_handler) {
        on_failure = [&, throws = c.handler_throws](std::optional<std::string> what) {
          handed.set_value(std::move(what));
          if (throws) throw std::runtime_error("second");
        };
      }
      runtime.spawn(c.body, std::move(on_failure));
      runtime.spawn([&] { next_ran.set_value(); });
      EXPECT_EQ(next_ran.get_future().wait_for(20s), std::future_status::ready);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    auto got = handed.get_future();
    if (c.with_handler) {
      ASSERT_EQ(got.wait_for(0s), std::future_status::ready);
      EXPECT_EQ(got.get(), c.handed);
    }
  }
}

// A task spawned from inside a task, without a handler of its own, answers to the spawning task's:
// a continuation belongs to the same call.
TEST(TaskRuntime, AContinuationTakesTheHandlerOfTheTaskThatSpawnedIt) {
  using Spawn = void (*)(TaskRuntime&, TaskFailure own);
  struct Case {
    const char* name;
    Spawn spawn_inner;
    const char* expected;  // the handler that gets the failure
  };
  const Case cases[] = {
      {"spawn, no handler", [](TaskRuntime& r, TaskFailure) { r.spawn([] { throw std::runtime_error("late"); }); },
       "outer"},
      {"spawn, own handler",
       [](TaskRuntime& r, TaskFailure own) { r.spawn([] { throw std::runtime_error("late"); }, std::move(own)); },
       "inner"},
      {"batch, no handler",
       [](TaskRuntime& r, TaskFailure) {
         std::vector<TaskRuntime::Task> batch;
         batch.push_back({[] { throw std::runtime_error("late"); }, nullptr});
         r.spawn_all(std::move(batch));
       },
       "outer"},
      {"batch, own handler",
       [](TaskRuntime& r, TaskFailure own) {
         std::vector<TaskRuntime::Task> batch;
         batch.push_back({[] { throw std::runtime_error("late"); }, std::move(own)});
         r.spawn_all(std::move(batch));
       },
       "inner"},
      {"continuation of a continuation",
       [](TaskRuntime& r, TaskFailure) {
         r.spawn([&r] { r.spawn([] { throw std::runtime_error("late"); }); });
       },
       "outer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::vector<std::string> got;  // "<handler>: <text>"
    auto handler = [&](const char* who) -> TaskFailure {
      return [&, who](std::optional<std::string> what) {
        std::lock_guard lock(m);
        got.push_back(std::string(who) + ": " + what.value_or("?"));
      };
    };
    testing::internal::CaptureStderr();
    {
      TaskRuntime runtime(2, 8);
      runtime.spawn([&] { c.spawn_inner(runtime, handler("inner")); }, handler("outer"));
    }  // the destructor drains the queue, continuations included
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(c.expected) + ": late");
  }
}

}  // namespace
}  // namespace qy
