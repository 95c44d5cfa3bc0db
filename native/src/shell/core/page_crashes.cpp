#include "shell/core/page_crashes.h"

namespace qy::shell {

PageEndAction PageCrashes::ended(Clock::time_point now) {
  if (gave_up_) return PageEndAction::give_up;
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(now);
  if (static_cast<int>(recent_.size()) < kGiveUpAt) return PageEndAction::reload;
  gave_up_ = true;
  return PageEndAction::give_up;
}

}  // namespace qy::shell
