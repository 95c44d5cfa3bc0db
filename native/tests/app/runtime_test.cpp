// The task runtime grows when its workers are blocked, so blocked tasks never hold up the others.
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace qy {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, TasksBlockedOnEachOtherAllFinish) {
  TaskRuntime runtime(2, 64);
  // Twenty tasks that each wait until all twenty have started: only a pool that grows lets them end.
  constexpr int kTasks = 20;
  std::mutex m;
  std::condition_variable cv;
  int started = 0, finished = 0;
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn([&] {
      std::unique_lock lock(m);
      ++started;
      cv.notify_all();
      cv.wait_for(lock, 20s, [&] { return started == kTasks; });
      ++finished;
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return finished == kTasks; }));
  EXPECT_GE(runtime.worker_count(), static_cast<size_t>(kTasks));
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

TEST(TaskRuntime, ABatchOfTasksBlockedOnEachOtherAllFinish) {
  TaskRuntime runtime(2, 64);
  // As with single spawns: the batch can only end if every worker is woken and the pool grows.
  constexpr int kTasks = 20;
  std::mutex m;
  std::condition_variable cv;
  int started = 0, finished = 0;
  std::vector<std::function<void()>> batch;
  for (int i = 0; i < kTasks; ++i) {
    batch.push_back([&] {
      std::unique_lock lock(m);
      ++started;
      cv.notify_all();
      cv.wait_for(lock, 20s, [&] { return started == kTasks; });
      ++finished;
      cv.notify_all();
    });
  }
  runtime.spawn_all(std::move(batch));
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return finished == kTasks; }));
}

}  // namespace
}  // namespace qy
