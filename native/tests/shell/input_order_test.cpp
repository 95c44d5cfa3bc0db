#include "shell/core/input_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using qy::shell::InputKind;
using qy::shell::InputOrder;

namespace {

// A story of input, one step a letter, each numbered by its place in the story: 'k' a key press, 'u' a key
// release, 'p' a button press, 'r' a button release, 'm' a move of the pointer; 'w' the window took the last
// button event for itself; 'a' the page answers the open ask with every key and button event the view got so
// far, 'l' it answers having seen one key fewer, 'g' the ask times out, 'n' a new page. `reached` is the
// order in which the events got to the view.
struct Story {
  const char* name;
  std::string steps;
  std::vector<int> reached;
  int asks;  // asks started
};

InputKind kind_of(char c) {
  switch (c) {
    case 'k':
      return InputKind::KeyPress;
    case 'u':
      return InputKind::KeyRelease;
    case 'p':
    case 'r':
      return InputKind::Button;
    default:
      return InputKind::PointerMove;
  }
}

void play(const Story& story) {
  InputOrder<int> order;
  std::vector<int> reached;
  std::uint64_t ask = 0;
  int asks = 0;
  bool asking = false;
  std::uint64_t keys = 0, buttons = 0;  // what the view got, as the page would count it
  const std::string& s = story.steps;
  auto got = [&](int e) {
    reached.push_back(e);
    const char c = s[static_cast<std::size_t>(e)];
    if (c == 'k') ++keys;
    if (c == 'p' || c == 'r') ++buttons;
  };
  auto deliver = [&](const std::vector<int>& events) {
    for (int e : events) got(e);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case 'k':
      case 'u':
      case 'p':
      case 'r':
      case 'm':
        if (order.must_wait(kind_of(c)))
          order.hold(kind_of(c), static_cast<int>(i));
        else
          got(static_cast<int>(i));
        break;
      case 'w':
        order.withdrawn_button();
        --buttons;
        break;
      case 'a':
        deliver(order.answered(ask, keys, buttons));
        break;
      case 'l':
        deliver(order.answered(ask, keys - 1, buttons));
        break;
      case 'g':
        deliver(order.gave_up(ask));
        break;
      case 'n':
        keys = buttons = 0;
        deliver(order.page_changed());
        break;
    }
    // Every answer, time-out or new page closes the ask (the window then drops the ask's timer).
    if (c == 'a' || c == 'l' || c == 'g' || c == 'n') asking = false;
    if (order.ask_due()) {
      ask = order.start_ask();
      asking = true;
      ++asks;
    }
    EXPECT_EQ(order.open_ask(), asking ? ask : 0) << story.name << " after step " << i;
  }
  EXPECT_EQ(reached, story.reached) << story.name;
  EXPECT_EQ(asks, story.asks) << story.name;
}

TEST(InputOrder, AnEventWaitsForTheEventsOfTheOtherKindBeforeItAndWhatFollowsItWaitsWithIt) {
  const std::vector<Story> stories = {
      {"clicks with no key typed go at once", "prpr", {0, 1, 2, 3}, 0},
      {"keys with no click go at once", "kukuk", {0, 1, 2, 3, 4}, 0},
      {"a press after keys waits for the page", "kkpr", {0, 1}, 1},
      {"so does a move, and the press behind it", "kkmpr", {0, 1}, 1},
      {"and they go once the page has the keys", "kkmpra", {0, 1, 2, 3, 4}, 1},
      {"a key after a click waits for the page to have the click", "prk", {0, 1}, 1},
      {"and goes once it has", "prka", {0, 1, 2}, 1},
      {"keys typed after a held press wait behind it, then for it", "kprkka", {0, 1, 2}, 2},
      {"and go with the next answer", "kprkkaa", {0, 1, 2, 3, 4}, 2},
      {"a second press behind those keys waits for them in turn", "kprkpraaa", {0, 1, 2, 3, 4, 5}, 3},
      {"a page that lost a key: its count holds from then on", "kkprlpr", {0, 1, 2, 3, 5, 6}, 1},
      {"an unanswered ask lets the held events go", "kprkgg", {0, 1, 2, 3}, 2},
      {"a late answer changes nothing", "kprgaka", {0, 1, 2, 5}, 2},
      {"a new page takes what waits, counting from nought", "kkprnpr", {0, 1, 2, 3, 5, 6}, 1},
      {"a button event the window took is not waited for", "pwk", {0, 2}, 0},
  };
  for (const Story& story : stories) play(story);
}

}  // namespace
