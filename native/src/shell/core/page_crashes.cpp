/*
 * Keeps the times of recent page ends and chooses between reloading and giving up. Those times can
 * be written as comma-separated clock counts and read back by a restarted program, which then goes
 * on with the same window.
 */
#include "shell/core/page_crashes.h"

#include <charconv>

namespace qy::shell {

PageEndAction PageCrashes::ended(Clock::time_point now) {
  if (gave_up_) return PageEndAction::give_up;
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(now);
  // Ends at 0, 20 and 50 seconds give up at the third; at 0, 30 and 60 the first has just left the
  // window, so the page is reloaded.
  if (static_cast<int>(recent_.size()) < kGiveUpAt) return PageEndAction::reload;
  gave_up_ = true;
  return PageEndAction::give_up;
}

std::string PageCrashes::carried(Clock::time_point now) const {
  std::string out;
  for (const auto at : recent_) {
    if (at > now || now - at >= kWindow) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(at.time_since_epoch().count());
  }
  return out;
}

PageCrashes PageCrashes::carried_over(std::string_view text, Clock::time_point now) {
  PageCrashes crashes;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    Clock::rep count = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), count);
    // Partly numeric or overflowing items are skipped, and reading goes on after the comma.
    if (error != std::errc{} || end != item.data() + item.size()) continue;
    const Clock::time_point at{Clock::duration(count)};
    if (at > now || now - at >= kWindow) continue;
    // ended() drops old times from the front only, so the order must hold; equal times are kept.
    if (!crashes.recent_.empty() && at < crashes.recent_.back()) continue;  // oldest first
    crashes.recent_.push_back(at);
    if (static_cast<int>(crashes.recent_.size()) == kGiveUpAt) break;
  }
  // The program before gave up as it ended.
  crashes.gave_up_ = static_cast<int>(crashes.recent_.size()) >= kGiveUpAt;
  return crashes;
}

}  // namespace qy::shell
