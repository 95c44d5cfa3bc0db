#include "shell/core/call_route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/commands.h"

namespace qy::shell {
namespace {

// Stand-ins for shell rows, under names the permission list allows, added to the one table as the shell
// adds its own.
void register_test_rows(CommandRegistry& r) {
  r.add("plugin:app|version", false, [](Args&, const Reply& reply) { reply(JsonText("\"1.0.test\"")); });
  r.add("plugin:app|name", false, [](Args&, const Reply&) {});  // forgets to answer
  r.add("plugin:app|identifier", false, [](Args&, const Reply& reply) {
    reply(JsonText("\"first\""));
    reply(JsonText("\"second\""));
  });
  r.add("plugin:updater|check", true, [](Args&, const Reply& reply) { reply(JsonText("\"checked\"")); });
}
const bool rows_added = (add_command_rows(register_test_rows), true);

std::atomic<int> state_waits{0};
void wait_for_state() { ++state_waits; }

struct Answers {
  std::mutex mutex;
  std::vector<std::string> seen;  // "ok TEXT" or "error TEXT"
};

// Routes one call as the bridge does and returns every answer it got, once nothing of the call is left.
std::vector<std::string> route(const std::string& name, const CallOrigin& origin) {
  CallTracker calls;
  DispatchHost host{[]() -> AppState* { return nullptr; }, nullptr, &TaskRuntime::shared(), &calls};
  auto answers = std::make_shared<Answers>();
  CommandCall call{name, json::object(), [answers](Result<JsonText> r) {
                     std::lock_guard lock(answers->mutex);
                     answers->seen.push_back(r ? "ok " + *r : "error " + r.error());
                   }};
  route_page_call(host, std::move(call), origin, wait_for_state);
  EXPECT_TRUE(calls.wait_idle(std::chrono::seconds(60))) << name;
  std::lock_guard lock(answers->mutex);
  return answers->seen;
}

const CallOrigin kPage{"main", true};

TEST(CallRoute, EveryPathAnswersExactlyOnceWithItsText) {
  ASSERT_TRUE(rows_added);
  struct Case {
    const char* name;
    CallOrigin origin;
    std::string answer;
    bool waits_for_state;  // program commands wait for the state; shell rows run while it is made
  };
  const Case cases[] = {
      {"plugin:window|hide", kPage, "error Command plugin:window|hide not allowed", false},
      {"plugin:app|version", {"other", true}, "error Command plugin:app|version not allowed", false},
      {"plugin:app|version", {"main", false}, "error Command plugin:app|version not allowed", false},
      {"plugin:menu|new", kPage,
       "error Command plugin:menu|new is not available in this version of the application", false},
      {"x", kPage, "error Command x not found", true},
      {" plugin:app|version", kPage, "error Command  plugin:app|version not found", true},
      {"provider_kinds_list", kPage, "ok " + *provider_kinds_list(), true},
      {"plugin:app|version", kPage, "ok \"1.0.test\"", false},
      {"plugin:updater|check", kPage, "ok \"checked\"", false},
      {"plugin:app|name", kPage, "error command plugin:app|name ended without an answer", false},
      {"plugin:app|identifier", kPage, "ok \"first\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + std::string(c.origin.window_label));
    const int waits = state_waits.load();
    EXPECT_EQ(route(c.name, c.origin), std::vector<std::string>{c.answer});
    EXPECT_EQ(state_waits.load() - waits, c.waits_for_state ? 1 : 0);
  }
}

TEST(CallRoute, TheShellsRowsJoinTheTableButNotTheProgramsNames) {
  ASSERT_TRUE(rows_added);
  for (const char* name : {"plugin:app|version", "plugin:updater|check", "provider_kinds_list"})
    EXPECT_NE(program_commands().find(name), nullptr) << name;
  const auto& names = command_names();
  EXPECT_EQ(names.size(), 38u);
  EXPECT_TRUE(std::none_of(names.begin(), names.end(),
                           [](const std::string& n) { return n.starts_with("plugin:"); }));
  EXPECT_NE(std::find(names.begin(), names.end(), "provider_kinds_list"), names.end());
  // Once calls can look names up, a row added later would be missing for some of them.
  EXPECT_THROW(add_command_rows(register_test_rows), std::logic_error);
}

}  // namespace
}  // namespace qy::shell
