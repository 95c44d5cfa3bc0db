#include "shell/core/quiet_after_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using qy::shell::QuietAfterCalls;

namespace {

// A story of calls: 's' a call starts, 'a' an answer goes out that does not settle the calls, 'A' one that
// settles them (a quiet timer starts), 'q' the last timer fires and finds the calls quiet, 'n' it fires and
// finds them not quiet.
struct Story {
  const char* name;
  std::string steps;
};

TEST(QuietAfterCalls, TheTimerFindsQuietOnlyWhenNoCallCameSinceTheLastAnswer) {
  const std::vector<Story> stories = {
      {"one call", "sAq"},
      {"a burst answered out of order", "sssaaAq"},
      {"a call during the quiet time", "sAsn"},
      {"a call during the quiet time, answered again", "sAsnAq"},
      {"a call open when the timer fires", "ssaAsn"},
      {"an answer with no call (never below zero)", "Aq"},
      {"two bursts", "ssaAqsAq"},
  };
  for (const auto& story : stories) {
    QuietAfterCalls calls;
    std::uint64_t timer = 0;
    for (std::size_t i = 0; i < story.steps.size(); ++i) {
      const char step = story.steps[i];
      SCOPED_TRACE(std::string(story.name) + ", step " + std::to_string(i) + " '" + step + "'");
      switch (step) {
        case 's': calls.started(); break;
        case 'a': EXPECT_FALSE(calls.answered()); break;
        case 'A':
          EXPECT_TRUE(calls.answered());
          timer = calls.generation();
          break;
        case 'q': EXPECT_TRUE(calls.still_quiet(timer)); break;
        case 'n': EXPECT_FALSE(calls.still_quiet(timer)); break;
        default: FAIL() << "unknown step";
      }
    }
  }
}

}  // namespace
