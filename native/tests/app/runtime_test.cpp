// The task runtime grows when its workers are blocked, so blocked tasks never hold up the others.
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
      {"as one batch", [](TaskRuntime& r, std::vector<std::function<void()>>&& tasks) { r.spawn_all(std::move(tasks)); }},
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
      std::vector<std::function<void()>> batch;
      for (int i = 0; i < count; ++i) batch.push_back([&runs, i] { ++runs[static_cast<size_t>(i)]; });
      runtime.spawn_all(std::move(batch));
      EXPECT_TRUE(batch.empty()) << count;
    }  // the destructor drains the queue
    for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << count << " #" << i;
  }
}

}  // namespace
}  // namespace qy
