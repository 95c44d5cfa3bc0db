#include "shell/core/input_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using qy::shell::InputKind;
using qy::shell::InputOrder;

namespace {

// A story of input, one step a letter: 'k' a key press, 'p' a pointer press or move, 'r' a release, each
// numbered by its place in the story; 'a' the page answers the open ask with every key handed over so far,
// 'l' it answers having seen one key fewer, 'g' the ask times out, 'n' a new page. `reached` is the order
// in which the events got to the view.
struct Story {
  const char* name;
  std::string steps;
  std::vector<int> reached;  // event numbers, in the order the view got them
  int asks;                  // asks started
};

void play(const Story& story) {
  InputOrder<int> order;
  std::vector<int> reached;
  std::uint64_t ask = 0;
  int asks = 0;
  std::uint64_t handed = 0;  // keys the view got, as the page would count them
  auto deliver = [&](const std::vector<int>& events, const std::string& kinds) {
    for (int e : events) {
      reached.push_back(e);
      if (kinds[static_cast<std::size_t>(e)] == 'k') ++handed;
    }
  };
  auto maybe_ask = [&] {
    if (order.ask_due()) {
      ask = order.start_ask();
      ++asks;
    }
  };
  const std::string& s = story.steps;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == 'k' || c == 'p' || c == 'r') {
      const InputKind kind = c == 'k' ? InputKind::KeyPress : c == 'p' ? InputKind::Pointer : InputKind::Other;
      if (order.must_wait(kind)) {
        order.hold(kind, static_cast<int>(i));
      } else {
        reached.push_back(static_cast<int>(i));
        if (c == 'k') ++handed;
      }
    } else if (c == 'a') {
      deliver(order.answered(ask, handed), s);
    } else if (c == 'l') {
      deliver(order.answered(ask, handed - 1), s);
    } else if (c == 'g') {
      deliver(order.gave_up(ask), s);
    } else if (c == 'n') {
      handed = 0;
      deliver(order.page_changed(), s);
    }
    maybe_ask();
  }
  EXPECT_EQ(reached, story.reached) << story.name;
  EXPECT_EQ(asks, story.asks) << story.name;
}

TEST(InputOrder, APressWaitsForTheKeysTypedBeforeItAndWhatFollowsItWaitsForThePress) {
  const std::vector<Story> stories = {
      {"clicks with no key typed go at once", "prpr", {0, 1, 2, 3}, 0},
      {"keys go at once", "kkk", {0, 1, 2}, 0},
      {"a press after keys waits for the page", "kkpr", {0, 1}, 1},
      {"so does a move, and the press behind it", "kkppr", {0, 1}, 1},
      {"and goes once the page has them", "kkpra", {0, 1, 2, 3}, 1},
      {"keys typed after the press wait behind it", "kprkka", {0, 1, 2, 3, 4}, 1},
      {"a second press behind new keys asks again", "kprkpra", {0, 1, 2, 3}, 2},
      {"and goes with the second answer", "kprkpraa", {0, 1, 2, 3, 4, 5}, 2},
      {"once the page has them, the next press goes at once", "kpraprk", {0, 1, 2, 4, 5, 6}, 1},
      {"a page that lost a key: its count holds from then on", "kkprlpr", {0, 1, 2, 3, 5, 6}, 1},
      {"an unanswered ask lets everything go", "kprkg", {0, 1, 2, 3}, 1},
      {"a late answer changes nothing", "kprgak", {0, 1, 2, 5}, 1},
      {"a new page takes what waits, counting from nought", "kkprnpr", {0, 1, 2, 3, 5, 6}, 1},
  };
  for (const Story& story : stories) play(story);
}

}  // namespace
