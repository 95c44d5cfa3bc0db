/*
 * Sends commands by name through the shared fixture's invoker and compares the answers, above all
 * the exact error text, with what is expected. A call can carry parsed JSON, JSON still as text,
 * or raw bytes, and the tests check that each form ends in the wording meant for it. Other tests
 * leave the fixture aside: one drives a reply and its tracker directly, one runs an invoker with
 * no state, and one starts the application state on a prepared data folder. The last test breaks
 * the database lock on purpose and then looks at which commands still answer.
 */
#include "app/dispatcher.h"
#include "app/setup.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace qy {
namespace {

using test::DispatcherTest;

// The names differ from real ones only by case, a space at either end or a cut-off tail, or are
// not close at all. The lookup must neither trim nor fold nor match a prefix, and the error must
// repeat the name exactly as it was sent, spaces included.
TEST_F(DispatcherTest, NamesMustMatchExactly) {
  for (const char* name : {"Providers_list", " providers_list", "providers_list ", "providers", "providers_lis",
                           "", "plugin:window|hide", "x"}) {
    auto r = call(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), std::string("Command ") + name + " not found");
  }
}

TEST_F(DispatcherTest, TableHoldsEveryCommand) {
  const auto& names = command_names();
  // 35 commands of the page plus our three account-token commands.
  EXPECT_EQ(names.size(), 38u);
  // The count alone would still pass if one command were swapped for another, so a few names are
  // looked up as well.
  for (const char* name : {"providers_list", "telemetry_send_batch", "download_url_to_downloads",
                           "account_tokens_load", "quill_assistant_invoke", "open_data_folder"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

// A call counts in flight from its dispatch until the last copy of its reply is gone, whether it was
// answered, answered twice or never.
TEST(CallTracker, CountsACallUntilItsLastReplyIsGone) {
  // One way for a call to end. The two fields vary separately because answering and letting go of
  // the reply are separate events, and only the second one ends the call.
  struct Case {
    const char* name;
    int answers;     // times the body answers
    bool keep_copy;  // a callback still holds a copy after the answer
  };
  for (const Case& c : {Case{"answered", 1, false}, Case{"answered twice", 2, false},
                        Case{"answered, a copy still held", 1, true}, Case{"never answered", 0, false}}) {
    SCOPED_TRACE(c.name);
    CallTracker tracker;
    // Collects what reaches the callback, with an answer and an error both flattened to text, so
    // its size is also the number of times the callback ran.
    std::vector<std::string> seen;
    // Lives outside the inner block so that a copy can outlast the original reply. It is declared
    // after the tracker and the list because the reply refers to both and has to be destroyed
    // before them.
    Reply kept;
    {
      Reply reply =
          answer_once([&](Result<JsonText> r) { seen.push_back(r ? *r : r.error()); }, "x", &tracker);
      // The call counts as soon as the reply exists, before anything has been answered.
      EXPECT_EQ(tracker.in_flight(), 1u);
      for (int i = 0; i < c.answers; ++i) reply(JsonText("null"));
      if (c.keep_copy) kept = reply;
    }
    // The original reply is gone here. With a copy kept the count is still 1 and a wait of one
    // millisecond gives up with false; in the other cases it is 0 and the wait succeeds.
    EXPECT_EQ(tracker.in_flight(), c.keep_copy ? 1u : 0u);
    EXPECT_EQ(tracker.wait_idle(std::chrono::milliseconds(1)), !c.keep_copy);
    // Drops the last copy where one was kept; in the other cases this is already empty and nothing
    // changes.
    kept = nullptr;
    EXPECT_EQ(tracker.in_flight(), 0u);
    EXPECT_TRUE(tracker.wait_idle(std::chrono::milliseconds(1)));
    // Exactly one answer in every case: the second of two answers is dropped, and a reply that was
    // never used produces its own error once its last copy goes. Checking this after the release
    // also shows that letting go of an answered reply adds nothing.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.answers ? "null" : "command x ended without an answer");
  }
}

// One call with unreadable arguments. The arguments stay as JSON text because the test sends them
// both parsed and unparsed.
struct ArgCase {
  const char* command;
  const char* args;
  const char* error;
};

// The fixture is not parameterised itself, so the parameter interface is mixed in beside it; each
// row then runs with a fixture object of its own.
class ArgumentErrors : public DispatcherTest, public ::testing::WithParamInterface<ArgCase> {};

// Both routes into a command must give the same text, so a change to the wording or to the order
// of checks has to reach the parsed and the text route alike.
TEST_P(ArgumentErrors, AreWrappedWithKeyAndCommand) {
  const auto& c = GetParam();
  auto r = call(c.command, json::parse(c.args));
  ASSERT_FALSE(r) << c.command << " " << c.args << " answered " << *r;
  EXPECT_EQ(r.error(), c.error);
  // The same call with its arguments still as text, as the shell hands them over.
  auto t = invoker_.call_text(c.command, c.args);
  ASSERT_FALSE(t) << c.command << " " << c.args << " answered " << *t;
  EXPECT_EQ(t.error(), c.error);
}

// Every text names the key, then the command, then the reason. A missing key and a null are
// different reasons: `{}` gives "missing required key" while `{"id":null}` gives "invalid type:
// null". An array in place of the argument object counts as having no keys. Byte lists are checked
// element by element, so in `[1,256]` the 1 passes and the 256 is reported, being one above the
// largest u8.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ArgumentErrors,
    ::testing::Values(
        ArgCase{"drafts_delete", "{}",
                "invalid args `id` for command `drafts_delete`: command drafts_delete missing required key id"},
        ArgCase{"drafts_delete", R"({"id":null})",
                "invalid args `id` for command `drafts_delete`: invalid type: null, expected a string"},
        ArgCase{"drafts_delete", R"({"id":5})",
                "invalid args `id` for command `drafts_delete`: invalid type: integer `5`, expected a string"},
        ArgCase{"drafts_delete", "[]",
                "invalid args `id` for command `drafts_delete`: command drafts_delete missing required key id"},
        ArgCase{"write_bytes_to_downloads", R"({"relativePath":"a","bytes":[1,256]})",
                "invalid args `bytes` for command `write_bytes_to_downloads`: invalid value: integer `256`, expected u8"},
        ArgCase{"write_bytes_to_downloads", R"({"relativePath":"a","bytes":[-1]})",
                "invalid args `bytes` for command `write_bytes_to_downloads`: invalid value: integer `-1`, expected u8"},
        ArgCase{"write_bytes_to_downloads", R"({"relativePath":"a","bytes":[1.5]})",
                "invalid args `bytes` for command `write_bytes_to_downloads`: invalid type: floating point `1.5`, expected u8"},
        ArgCase{"write_bytes_to_downloads", R"({"relativePath":"a","bytes":"AAEC"})",
                "invalid args `bytes` for command `write_bytes_to_downloads`: invalid type: string \"AAEC\", expected a sequence"},
        ArgCase{"write_bytes_to_downloads", R"({"bytes":[]})",
                "invalid args `relativePath` for command `write_bytes_to_downloads`: command write_bytes_to_downloads missing required key relativePath"},
        ArgCase{"recent_session_save", "{}",
                "invalid args `payload` for command `recent_session_save`: command recent_session_save missing required key payload"},
        ArgCase{"prompt_cache_put", R"({"promptHash":"h"})",
                "invalid args `content` for command `prompt_cache_put`: command prompt_cache_put missing required key content"},
        ArgCase{"providers_upsert", R"({"input":{}})",
                "invalid args `input` for command `providers_upsert`: missing field `name`"},
        ArgCase{"scenarios_save", R"({"input":true})",
                "invalid args `input` for command `scenarios_save`: invalid type: boolean `true`, expected struct ScenarioSaveInput"},
        ArgCase{"scenarios_save", "{}",
                "invalid args `input` for command `scenarios_save`: command scenarios_save missing required key input"},
        // Asynchronous commands answer their argument errors from their task.
        ArgCase{"chat_completion_invoke", "{}",
                "invalid args `input` for command `chat_completion_invoke`: command chat_completion_invoke missing required key input"},
        ArgCase{"chat_completion_invoke", R"({"input":null})",
                "invalid args `input` for command `chat_completion_invoke`: invalid type: null, expected struct ChatInvokeInput"},
        ArgCase{"logout_auth_session", R"({"accessToken":5})",
                "invalid args `accessToken` for command `logout_auth_session`: invalid type: integer `5`, expected a string"},
        ArgCase{"telemetry_send_batch", R"({"events":{}})",
                "invalid args `events` for command `telemetry_send_batch`: invalid type: map, expected a sequence"},
        ArgCase{"quill_assistant_invoke", R"({"accessToken":"a","operation":"o"})",
                "invalid args `body` for command `quill_assistant_invoke`: command quill_assistant_invoke missing required key body"},
        ArgCase{"start_desktop_auth", R"({"mode":null})",
                "invalid args `mode` for command `start_desktop_auth`: invalid type: null, expected a string"},
        ArgCase{"download_url_to_downloads", R"({"url":"http://x"})",
                "invalid args `relativePath` for command `download_url_to_downloads`: command download_url_to_downloads missing required key relativePath"}));

// An argument nested deeper than the reader's limit (128) is refused as such, whichever way the command
// takes it, and not as if it were null; one at the limit is read.
TEST_F(DispatcherTest, ArgumentsNestedTooDeepSaySo) {
  // Wraps the inner text in that many arrays: a depth of 2 around "1" gives `[[1]]`.
  const auto nest = [](int depth, const std::string& inner = "") {
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
  };
  struct Row {
    const char* command;
    std::string args;
    std::string answer;  // the error text, or the answer of a call that succeeds
  };
  // Starts with a space because it is appended directly after the colon of each expected text.
  const std::string deep = " nesting depth exceeds 128";
  // Depth is counted from the argument's own value, not from the object that holds the arguments.
  // For `recent_session_save`, 128 arrays inside `{"a":...}` make 129 levels and are refused,
  // while 128 arrays directly as the payload are accepted. The depth error also comes before a
  // type error: `id` wants a string, yet 129 arrays are reported as too deep and not as a
  // sequence.
  const Row rows[] = {
      {"scenarios_save", R"({"input":{"name":"s","studioState":)" + nest(200) + "}}",
       "invalid args `input` for command `scenarios_save`:" + deep},
      {"providers_upsert", R"({"input":)" + nest(129) + "}", "invalid args `input` for command `providers_upsert`:" + deep},
      {"drafts_delete", R"({"id":)" + nest(129, R"("x")") + "}", "invalid args `id` for command `drafts_delete`:" + deep},
      {"write_bytes_to_downloads", R"({"relativePath":"a","bytes":)" + nest(300, "1") + "}",
       "invalid args `bytes` for command `write_bytes_to_downloads`:" + deep},
      {"recent_session_save", R"({"payload":{"a":)" + nest(128) + "}}",
       "invalid args `payload` for command `recent_session_save`:" + deep},
      // the first argument that cannot be read wins, as with every other argument error
      {"write_bytes_to_downloads", R"({"relativePath":)" + nest(129) + R"(,"bytes":)" + nest(129) + "}",
       "invalid args `relativePath` for command `write_bytes_to_downloads`:" + deep},
      // taken on a runtime task, and an argument that may be absent
      {"telemetry_send_batch", R"({"events":)" + nest(129) + "}",
       "invalid args `events` for command `telemetry_send_batch`:" + deep},
      {"logout_auth_session", R"({"accessToken":)" + nest(129) + "}",
       "invalid args `accessToken` for command `logout_auth_session`:" + deep},
      // at the limit: read as it is
      {"recent_session_save", R"({"payload":)" + nest(128) + "}", "null"},
  };
  for (const Row& row : rows) {
    // The arguments can be hundreds of brackets long, so the trace keeps only their first 60
    // characters.
    SCOPED_TRACE(std::string(row.command) + " " + row.args.substr(0, 60));
    auto r = invoker_.call_text(row.command, row.args);
    // One comparison covers refused and accepted rows, since the last row expects the answer
    // "null" and the others an error.
    EXPECT_EQ(r ? *r : r.error(), row.answer);
  }
}

// A bytes payload has no keys, so a command fails on the first key it asks for, with a reason that
// differs from a missing key.
TEST_F(DispatcherTest, RawBytesFailTheFirstKeyedArgument) {
  auto r = invoker_.call_bytes("drafts_delete", {1, 2});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `id` for command `drafts_delete`: command drafts_delete expected a value for key id but "
            "the IPC call used a bytes payload");
  // An empty payload is still a bytes payload and gets the same error, not the one for a missing
  // key.
  auto logout = invoker_.call_bytes("logout_auth_session", {});
  ASSERT_FALSE(logout);
  EXPECT_EQ(logout.error(),
            "invalid args `accessToken` for command `logout_auth_session`: command logout_auth_session expected a "
            "value for key accessToken but the IPC call used a bytes payload");
  // Commands that take no keyed argument never look at the arguments.
  EXPECT_TRUE(invoker_.call_bytes("provider_kinds_list", {1}));
  EXPECT_TRUE(invoker_.call_bytes("drafts_list", {}));
}

// Null, a number, an array and an object all pass, so these commands must not start checking the
// shape of arguments they do not use.
TEST_F(DispatcherTest, CommandsWithoutKeyedArgumentsIgnoreArguments) {
  for (const char* args : {"null", "5", "[1,2]", R"({"x":1})"}) {
    EXPECT_TRUE(call("provider_kinds_list", json::parse(args))) << args;
    EXPECT_TRUE(call("telemetry_install_id", json::parse(args))) << args;
    EXPECT_TRUE(call("drafts_list", json::parse(args))) << args;
  }
}

TEST_F(DispatcherTest, ExtraKeysAreIgnoredAndNullsAreValues) {
  // No draft with this id was saved here, and deleting it still answers null, not an error. The
  // unknown key beside it changes nothing.
  auto r = call("drafts_delete", json::parse(R"({"id":"nope","other":[1]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  // The payload may be any JSON, so null is stored as a value here, whereas a null for a string
  // argument is refused.
  auto s = call("recent_session_save", json::parse(R"({"payload":null})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, "null");
}

TEST(DispatcherWithoutState, NamesTheMissingState) {
  test::TempHome home;
  test::Invoker invoker(nullptr);
  auto r = invoker.call("providers_list");
  ASSERT_FALSE(r);
  // Only the two fragments that matter are checked, which leaves the rest of the sentence free to
  // change.
  EXPECT_NE(r.error().find("`state`"), std::string::npos);
  EXPECT_NE(r.error().find("providers_list"), std::string::npos);
  // Commands without state still run.
  EXPECT_TRUE(invoker.call("provider_kinds_list"));
}

// A write killed half-way leaves its temporary file; the next start removes it, and only such files.
TEST(StartUp, SweepsWhatKilledOutputWritesLeftBehind) {
  test::TempHome home;
  // The files lie two folders below the downloads folder, so a sweep that looked only at the top
  // level would miss them.
  const std::filesystem::path folder = home.data_dir() / "downloads" / "scenarios" / "s1";
  std::filesystem::create_directories(folder);
  // Both files get the same age, one hour, so only the name can explain why one is removed and the
  // other kept.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".qy-tmp-K1lled", "0.png"}) {
    // The unnamed stream closes at the end of this statement. The time has to be set after that,
    // because a later write would make the file look new again.
    std::ofstream(folder / name) << "x";
    std::filesystem::last_write_time(folder / name, old);
  }
  auto state = setup_state();
  ASSERT_TRUE(state) << state.error();
  // The sweep need not be finished when the setup returns, so the test polls for up to 30 seconds.
  // If the file is still there by then, the loop ends and the check below fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::filesystem::exists(folder / ".qy-tmp-K1lled") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(folder / ".qy-tmp-K1lled"));
  EXPECT_TRUE(std::filesystem::exists(folder / "0.png"));
}

// An exception thrown while the guard is held marks the lock for good, and later commands get an
// error instead of data that may be half changed.
TEST_F(DispatcherTest, ExceptionInsideTheLockPoisonsItForEveryLaterCommand) {
  auto st = invoker_.state();
  try {
    // The guard must be created inside the try block: unwinding then destroys it while the
    // exception is in flight, before the handler runs. Outside the block it would be released
    // normally, with no exception under way.
    auto guard = st->db.lock();
    ASSERT_TRUE(guard);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // Four commands over different kinds of records share the one lock, so all of them report the
  // same text.
  for (const char* name : {"providers_list", "saved_models_list", "scenarios_list", "drafts_list"}) {
    auto r = call(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  }
  // Commands that never take the lock are unaffected.
  EXPECT_TRUE(call("provider_kinds_list"));
}

}  // namespace
}  // namespace qy
