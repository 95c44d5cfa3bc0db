// What the shell does when the page's web process ends without being asked to (a crash, an out-of-memory
// kill): it loads the page again, as at a start. A page that keeps ending would only loop, so once it has
// ended kGiveUpAt times within kWindow the shell stops loading it and says so. The count goes on across a
// restart of the program that such an end forced (see carried). Without GLib; main thread.
#pragma once
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace qy::shell {

enum class PageEndAction { reload, give_up };

class PageCrashes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kGiveUpAt = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  // The page's process ended at `now`. Once it says give_up it keeps saying so.
  PageEndAction ended(Clock::time_point now);
  bool gave_up() const { return gave_up_; }

  // The ends within the window before `now`, as a text for the program started in this one's place. The
  // steady clock is the system's monotonic one, so the times mean the same there.
  std::string carried(Clock::time_point now) const;
  // The count a restarted program goes on with: the ends of `text` (made by carried) within the window
  // before `now`, given up when they are kGiveUpAt; anything else in it is skipped.
  static PageCrashes carried_over(std::string_view text, Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;  // the ends within the window, oldest first
  bool gave_up_ = false;
};

}  // namespace qy::shell
