// What the shell does when the page's web process ends without being asked to (a crash, an out-of-memory
// kill): it loads the page again, as at a start. A page that keeps ending would only loop, so once it has
// ended kGiveUpAt times within kWindow the shell stops loading it and says so. Without GLib; main thread.
#pragma once
#include <chrono>
#include <deque>

namespace qy::shell {

enum class PageEndAction { reload, give_up };

class PageCrashes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kGiveUpAt = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  // The page's process ended at `now`. Once it says give_up it keeps saying so.
  PageEndAction ended(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // the ends within the window, oldest first
  bool gave_up_ = false;
};

}  // namespace qy::shell
