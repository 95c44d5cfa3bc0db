// Callers that ask for one key at once share a read, but never one that started before they asked: a
// write made before a caller asked is always in what it gets.
#include "store/shared_reads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qy {
namespace {

// A read that the test holds until it lets it go, returning the value stored when it started.
struct HeldRead {
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  int released = 0;
  std::atomic<int> value{0};
  bool throw_next = false;

  Result<int> operator()() {
    std::unique_lock lock(m);
    const int mine = ++started;
    const int seen = value.load();
    const bool throws = std::exchange(throw_next, false);
    cv.notify_all();
    cv.wait(lock, [&] { return released >= mine; });
    if (throws) throw std::runtime_error("read failed");
    return seen;
  }
  void wait_started(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started >= n; });
  }
  void release(int n) {
    std::lock_guard lock(m);
    released = n;
    cv.notify_all();
  }
};

void wait_callers(SharedReads<int>& reads, size_t n) {
  while (reads.callers("k") < n) std::this_thread::yield();
}

TEST(SharedReads, CallersWhoAskDuringAReadShareTheNextOneAndSeeEarlierWrites) {
  SharedReads<int> reads;
  HeldRead read;
  Result<int> first = fail("");
  std::thread t1([&] { first = reads.get("k", [&] { return read(); }); });
  read.wait_started(1);
  read.value = 7;  // a write after the first read started, before the others ask
  std::vector<Result<int>> later(5, fail(""));
  std::vector<std::thread> others;
  for (auto& r : later) others.emplace_back([&] { r = reads.get("k", [&] { return read(); }); });
  wait_callers(reads, 6);
  read.release(1);
  read.wait_started(2);
  read.release(2);
  t1.join();
  for (auto& t : others) t.join();
  EXPECT_EQ(first, 0);
  for (const auto& r : later) EXPECT_EQ(r, 7);
  EXPECT_EQ(read.started, 2);  // the five shared one read
  EXPECT_EQ(reads.callers("k"), 0u);
}

TEST(SharedReads, AReadThatThrowsLeavesTheWaitingCallersToReadAgain) {
  SharedReads<int> reads;
  HeldRead read;
  read.throw_next = true;
  bool threw = false;
  std::thread t1([&] {
    try {
      (void)reads.get("k", [&] { return read(); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
  });
  read.wait_started(1);
  read.value = 3;
  Result<int> second = fail("");
  std::thread t2([&] { second = reads.get("k", [&] { return read(); }); });
  wait_callers(reads, 2);
  read.release(1);
  read.wait_started(2);
  read.release(2);
  t1.join();
  t2.join();
  EXPECT_TRUE(threw);
  EXPECT_EQ(second, 3);
}

TEST(SharedReads, AFailureIsSharedAsTheReadGaveIt) {
  SharedReads<int> reads;
  EXPECT_EQ(reads.get("k", [] { return Result<int>(fail("Provider not found")); }),
            Result<int>(fail("Provider not found")));
  EXPECT_EQ(reads.get("k", [] { return Result<int>(4); }), 4);  // nothing kept between calls
}

TEST(SharedReads, ManyCallersWithShortReadsEachSeeTheWritesMadeBeforeTheyAsked) {
  // Reads far shorter than a thread takes to sleep and wake, as a provider row read is: the waiting
  // callers share reads without missing a write or a wake-up.
  for (const int threads : {2, 8, 32}) {
    SharedReads<int> reads;
    std::atomic<int> written{0};
    std::atomic<int> reads_run{0}, stale{0};
    constexpr int kAsks = 300;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < kAsks; ++i) {
          const int before = ++written;  // a write, then the ask
          auto got = reads.get("k", [&] {
            ++reads_run;
            return Result<int>(written.load());
          });
          if (!got || *got < before) ++stale;
        }
      });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(stale.load(), 0) << threads;
    EXPECT_LE(reads_run.load(), threads * kAsks) << threads;
    EXPECT_EQ(reads.callers("k"), 0u) << threads;
  }
}

}  // namespace
}  // namespace qy
