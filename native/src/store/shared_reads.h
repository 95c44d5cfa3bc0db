// Reads of one key asked for at once share one read: a caller gets the result of a read that started
// after it asked (so it sees every write made before it asked, as a read of its own would), and all the
// callers that ask while one read runs share the next one. A prompt run asks for the same provider row a
// thousand times at once; under the one database lock those reads would queue one behind the other.
// Threads: any; `read` runs on the caller's thread without this object's lock held.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "util/result.h"

namespace qy {

template <class T>
class SharedReads {
 public:
  template <class Read>
  Result<T> get(const std::string& key, Read&& read) {
    std::unique_lock lock(mutex_);
    auto it = slots_.try_emplace(key).first;
    Slot& slot = it->second;
    ++slot.callers;
    struct Leave {
      SharedReads& self;
      typename std::map<std::string, Slot>::iterator it;
      ~Leave() {
        if (--it->second.callers == 0) self.slots_.erase(it);
      }
    } leave{*this, it};  // runs with the lock held: declared after it
    // Any read that starts from now on will do.
    const uint64_t wanted = slot.started + 1;
    for (;;) {
      if (slot.done >= wanted && slot.result) return *slot.result;
      if (!slot.running && slot.started < wanted) break;
      wait_for_change(lock);
    }
    slot.running = true;
    const uint64_t mine = ++slot.started;
    lock.unlock();
    std::optional<Result<T>> result;
    try {
      result.emplace(read());
    } catch (...) {
      // No result to share: as if this read never started, so a waiting caller starts one itself.
      lock.lock();
      slot.running = false;
      slot.started = mine - 1;
      announce_change();
      throw;
    }
    lock.lock();
    slot.running = false;
    slot.done = mine;
    slot.result = *result;
    announce_change();
    return std::move(*result);
  }

  // Callers of `key` still waiting or reading (for tests).
  size_t callers(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(key);
    return it == slots_.end() ? 0 : it->second.callers;
  }

 private:
  // With the lock held.
  void announce_change() {
    changes_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
  }

  // A read takes tens of microseconds, far less than a sleeping thread takes to be woken on a busy
  // machine: spin (yielding) for about one read before sleeping. With the lock held on entry and exit.
  void wait_for_change(std::unique_lock<std::mutex>& lock) {
    const uint64_t seen = changes_.load(std::memory_order_relaxed);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpin;
    while (changes_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    lock.lock();
    changed_.wait(lock, [&] { return changes_.load(std::memory_order_relaxed) != seen; });
  }

  static constexpr std::chrono::microseconds kSpin{200};

  struct Slot {
    size_t callers = 0;
    uint64_t started = 0;  // reads started so far
    uint64_t done = 0;     // the last read that ended, and its result
    bool running = false;
    std::optional<Result<T>> result;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<uint64_t> changes_{0};  // bumped, under the lock, whenever a slot changes
  // A slot lives while it has callers, so ids that are asked for once leave nothing behind.
  std::map<std::string, Slot> slots_;
};

}  // namespace qy
