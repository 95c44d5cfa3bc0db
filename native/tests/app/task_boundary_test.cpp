// An exception anywhere in a call (its synchronous body, its task, or a continuation its body spawned
// on the runtime) answers the call once with "command NAME failed[: WHAT]".
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dispatcher.h"

namespace qy {
namespace {

using namespace std::chrono_literals;

// Each row is a small command body run through the real `run_command`, on a runtime and tracker of
// its own.
TEST(RunCommand, AnExceptionOnAnyTaskOfTheCallAnswersItOnce) {
  using Body = std::function<void(TaskRuntime&, const Reply&)>;
  struct Case {
    const char* name;
    bool async;
    // Gets the runtime so that it can spawn continuations, and the reply so that it can answer or
    // hand copies on.
    Body body;
    const char* answer;
  };
  const Case cases[] = {
      {"sync body throws", false, [](TaskRuntime&, const Reply&) { throw std::runtime_error("bad row"); },
       "command boom_row failed: bad row"},
      {"sync body throws a non-exception", false, [](TaskRuntime&, const Reply&) { throw 7; },
       "command boom_row failed"},
      {"async body throws", true, [](TaskRuntime&, const Reply&) { throw std::runtime_error("bad start"); },
       "command boom_row failed: bad start"},
      {"continuation throws", true,
       [](TaskRuntime& rt, const Reply& reply) {
         rt.spawn([reply] { throw std::runtime_error("reply unreadable"); });
       },
       "command boom_row failed: reply unreadable"},
      {"continuation throws a non-exception", true,
       [](TaskRuntime& rt, const Reply& reply) { rt.spawn([reply] { throw 7; }); }, "command boom_row failed"},
      {"continuation of a continuation throws", true,
       [](TaskRuntime& rt, const Reply& reply) {
         // Two levels deep, so the failure has to find its way back to the call through a task
         // that has itself already ended well.
         rt.spawn([&rt, reply] { rt.spawn([reply] { throw std::runtime_error("deep"); }); });
       },
       "command boom_row failed: deep"},
      {"continuation answers, then throws", true,
       [](TaskRuntime& rt, const Reply& reply) {
         // The answer is given first, so the later exception must not add a second one: the result
         // stays "1".
         rt.spawn([reply] {
           reply(JsonText("1"));
           throw std::runtime_error("late");
         });
       },
       "1"},
      {"continuation ends without answering", true,
       [](TaskRuntime& rt, const Reply& reply) { rt.spawn([reply] {}); },
       "command boom_row ended without an answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRuntime runtime(2, 8);
    CallTracker tracker;
    DispatchHost host;
    // The bodies never touch the state, so a null one is enough.
    host.state = [] { return static_cast<AppState*>(nullptr); };
    host.runtime = &runtime;
    std::mutex m;
    std::vector<std::string> answers;
    CommandRegistry::Entry entry{c.async, [&](Args&, const Reply& reply) { c.body(runtime, reply); }};
    CommandCall call{"boom_row", json::object(), nullptr};
    testing::internal::CaptureStderr();
    run_command(host, std::move(call), entry, answer_once([&](Result<JsonText> r) {
                  // The callback may run on a worker thread, so the list is guarded here and again
                  // where it is read.
                  std::lock_guard lock(m);
                  answers.push_back(r ? *r : r.error());
                }, "boom_row", &tracker));
    // Idle means that the last copy of the reply is gone, so no further answer can arrive after
    // this point and the count below is final.
    ASSERT_TRUE(tracker.wait_idle(20s));
    // Nothing went unanswered to stderr: the call's own handler took it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::lock_guard lock(m);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.answer);
  }
}

}  // namespace
}  // namespace qy
