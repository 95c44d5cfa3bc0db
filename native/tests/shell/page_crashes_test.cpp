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

// A program that had to start itself again goes on with the count of the one before.
TEST(PageCrashes, TheCountGoesOnInTheProgramStartedInItsPlace) {
  using std::chrono::milliseconds;
  const auto start = PageCrashes::Clock::time_point{} + std::chrono::hours(1);
  struct Case {
    const char* name;
    std::vector<long> before_ms;  // the ends in the program before
    long restart_ms;              // when the new program reads the count
    std::vector<long> after_ms;   // the ends in the new one
    std::vector<PageEndAction> actions;
  };
  const std::vector<Case> cases = {
      {"two ends before, the next one gives up", {0, 500}, 1'000, {1'500}, {G}},
      {"one end before, two more give up", {0}, 2'000, {3'000, 4'000}, {R, G}},
      {"an end a minute old is not carried", {0, 30'000}, 60'000, {60'500}, {R}},
      {"it goes old while the new program runs", {0, 1'000}, 2'000, {60'001}, {R}},
      {"nothing before", {}, 1'000, {2'000, 3'000, 4'000}, {R, R, G}},
      {"the one before gave up as it ended", {0, 500, 1'000}, 1'500, {2'000}, {G}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageCrashes before;
    for (long ms : c.before_ms) before.ended(start + milliseconds(ms));
    const auto restart = start + milliseconds(c.restart_ms);
    PageCrashes after = PageCrashes::carried_over(before.carried(restart), restart);
    std::vector<PageEndAction> got;
    for (long ms : c.after_ms) got.push_back(after.ended(start + milliseconds(ms)));
    EXPECT_EQ(got, c.actions);
  }
}

// The text comes from the environment: what is not an end within the last minute counts for nothing, and
// a full count starts the new program given up.
TEST(PageCrashes, ACarriedTextCountsOnlyTheEndsOfTheLastMinute) {
  const auto now = PageCrashes::Clock::time_point{} + std::chrono::hours(1);
  const auto at = [&](long ms_ago) {
    return std::to_string((now - std::chrono::milliseconds(ms_ago)).time_since_epoch().count());
  };
  struct Case {
    const char* name;
    std::string text;
    int ends_to_give_up;  // the ends of the new program up to the one that gives up (0: it starts given up)
  };
  const std::vector<Case> cases = {
      {"empty", "", 3},
      {"words", "crashed,twice", 3},
      {"a number with a tail", at(100) + "x", 3},
      {"a sign", "-" + at(100), 3},
      {"a blank", " " + at(100), 3},
      {"in the future", at(-5'000), 3},
      {"a minute ago", at(60'000), 3},
      {"too large", "99999999999999999999999999", 3},
      {"empty pieces around one end", ",," + at(100) + ",", 2},
      {"two ends", at(200) + "," + at(100), 1},
      {"out of order: the later one alone", at(100) + "," + at(200), 2},
      {"a full count", at(300) + "," + at(200) + "," + at(100), 0},
      {"a full count and more", at(400) + "," + at(300) + "," + at(200) + "," + at(100), 0},
      {"a full count, one of them old", at(60'000) + "," + at(200) + "," + at(100), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageCrashes crashes = PageCrashes::carried_over(c.text, now);
    int n = 0;
    if (!crashes.gave_up())
      while (++n < 10 && crashes.ended(now + std::chrono::milliseconds(n)) == R) {
      }
    EXPECT_EQ(n, c.ends_to_give_up);
  }
}

}  // namespace
