#include "shell/core/page_crashes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using qy::shell::PageCrashes;
using qy::shell::PageEndAction;

namespace {

constexpr auto R = PageEndAction::reload;
constexpr auto G = PageEndAction::give_up;

// The page ends at these times (milliseconds from the first start); the shell answers each end.
struct Story {
  const char* name;
  std::vector<long> ends_ms;
  std::vector<PageEndAction> actions;
};

TEST(PageCrashes, ReloadsUntilThePageEndsThreeTimesWithinAMinute) {
  const std::vector<Story> stories = {
      {"one end", {0}, {R}},
      {"two ends at once", {0, 10}, {R, R}},
      {"three ends within a second", {0, 300, 600}, {R, R, G}},
      {"three ends just within a minute", {0, 30'000, 59'999}, {R, R, G}},
      {"the first end a minute old no longer counts", {0, 30'000, 60'000}, {R, R, R}},
      {"ends spread out never give up", {0, 61'000, 122'000, 183'000, 244'000}, {R, R, R, R, R}},
      {"a quiet minute, then a loop", {0, 70'000, 70'500, 71'000}, {R, R, R, G}},
      {"two old ends and two new ones", {0, 1'000, 61'000, 62'000}, {R, R, R, R}},
      {"once given up, it stays so", {0, 1, 2, 600'000}, {R, R, G, G}},
  };
  for (const auto& story : stories) {
    SCOPED_TRACE(story.name);
    ASSERT_EQ(story.ends_ms.size(), story.actions.size());
    PageCrashes crashes;
    const auto start = PageCrashes::Clock::time_point{} + std::chrono::hours(1);
    std::vector<PageEndAction> got;
    for (long ms : story.ends_ms) got.push_back(crashes.ended(start + std::chrono::milliseconds(ms)));
    EXPECT_EQ(got, story.actions);
  }
}

}  // namespace
