/*
 * Checks that window geometry survives being written as JSON and read back, that damaged JSON
 * degrades in steps, and that the state file's path follows the environment. A bad flag or
 * position falls back to its default, while a bad size drops the whole entry. The first two tests
 * go through parse_window_states, whose result is a map keyed by window name. The path test hands
 * window_state_path a lookup function, so it neither reads nor changes the process environment.
 */
#include <gtest/gtest.h>

#include "shell/core/window_state_file.h"

using namespace qy::shell;

TEST(WindowStateFile, RoundTrip) {
  WindowStates states;
  // The two entries carry opposite flags in all five places, so a flag that is lost and falls back
  // to its default shows up in one of them. The negative x must keep its sign.
  states["main"] = WindowState{900, 700, -20, 35, true, true, true, false, false};
  states["other"] = WindowState{640, 480, 0, 0, false, false, false, true, true};
  auto back = parse_window_states(format_window_states(states));
  EXPECT_EQ(back, states);
}

TEST(WindowStateFile, ParseTable) {
  struct Case {
    const char* text;
    std::optional<WindowState> main;
  };
  // The first flag goes with the position: false here with x and y at 0, true in the full case
  // below with 10 and 20. Of the other four, only visible defaults to true.
  const WindowState sized{1024, 768, 0, 0, false, false, true, false, false};
  const Case cases[] = {
      {R"({"main":{"width":1024,"height":768}})", sized},
      {R"({"main":{"width":1024,"height":768,"x":10,"y":20,"maximized":true,"visible":false,"decorated":true,
          "fullscreen":true}})",
       WindowState{1024, 768, 10, 20, true, true, false, true, true}},
      // an unusable position is left out, the size kept
      {R"({"main":{"width":1024,"height":768,"x":"10","y":20}})", sized},
      {R"({"main":{"width":1024,"height":768,"x":10}})", sized},
      // numbers past the 64-bit signed range are out of range too, not wrapped around into it
      {R"({"main":{"width":1024,"height":768,"x":18446744073709550817,"y":20}})", sized},
      {R"({"main":{"width":1024,"height":768,"x":10,"y":18446744073709551615}})", sized},
      // flags of the wrong type take their defaults
      {R"({"main":{"width":1024,"height":768,"maximized":"yes","visible":0}})", sized},
      // unusable sizes drop the entry
      {R"({"main":{"width":0,"height":768}})", std::nullopt},
      {R"({"main":{"width":-5,"height":768}})", std::nullopt},
      {R"({"main":{"width":1024.5,"height":768}})", std::nullopt},
      {R"({"main":{"width":99999999,"height":768}})", std::nullopt},
      {R"({"main":{"height":768}})", std::nullopt},
      {R"({"main":[1,2]})", std::nullopt},
      {R"([])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"main":{"width":1024,"height":768})", std::nullopt},  // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto states = parse_window_states(c.text);
    auto it = states.find("main");
    // This has to be an assertion that ends the test: with the entry missing, the comparison below
    // would read through the end iterator.
    ASSERT_EQ(it != states.end(), c.main.has_value());
    if (c.main) {
      EXPECT_EQ(it->second, *c.main);
    }
  }
}

namespace {
const char* env_xdg_home(const char* n) {
  std::string_view k(n);
  return k == "XDG_CONFIG_HOME" ? "/x/config" : k == "HOME" ? "/home/u" : nullptr;
}
const char* env_home_only(const char* n) { return std::string_view(n) == "HOME" ? "/home/u" : nullptr; }
const char* env_relative(const char* n) {
  std::string_view k(n);
  return k == "XDG_CONFIG_HOME" ? "rel/config" : k == "HOME" ? "/home/u" : nullptr;
}
const char* env_none(const char*) { return nullptr; }
}  // namespace

TEST(WindowStateFile, Path) {
  EXPECT_EQ(window_state_path(env_xdg_home), "/x/config/com.hollowmere.quillory-desktop/.window-state.json");
  EXPECT_EQ(window_state_path(env_home_only),
            "/home/u/.config/com.hollowmere.quillory-desktop/.window-state.json");
  // A relative XDG_CONFIG_HOME counts as unset, so the path falls back to .config below HOME.
  EXPECT_EQ(window_state_path(env_relative),
            "/home/u/.config/com.hollowmere.quillory-desktop/.window-state.json");
  EXPECT_EQ(window_state_path(env_none), std::nullopt);
}
