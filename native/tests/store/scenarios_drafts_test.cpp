// Scenarios, the recent session, offline drafts and the prompt cache.
#include <thread>

#include "util/json_util.h"
#include "store_test.h"

namespace qy::test {
namespace {

// These tests run the scenario, recent session, draft and prompt cache commands against a store
// and check both their answers and, in places, the rows they leave behind. Most save through a
// command, read back through its list or load counterpart, and compare parsed values or the exact
// answer text. Where odd stored data matters, they write rows with direct SQL first. Cases that
// depend on list order or on a changed timestamp pause between saves.
class ScenariosTest : public StoreTest {
 protected:
  json save(const json& input) { return ok("scenarios_save", {{"input", input}}); }
  // Waits until the clock has moved on, so timestamps of two saves differ.
  static void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
};

TEST_F(ScenariosTest, SaveGivesTheRecordAndTheListShowsTheSame) {
  json state = {{"variants", {{{"text", "Hi {{name}}"}, {"id", 1}}}}, {"temperature", 0.7}, {"ü", nullptr}};
  auto text = ok_text("scenarios_save",
                      {{"input", {{"name", ""}, {"description", "d"}, {"tags", {"a", "b"}}, {"studioState", state}}}});
  // Key order is checked on the raw answer, since comparing parsed objects would not reveal it.
  EXPECT_EQ(keys_in_order(text), (std::vector<std::string>{"scenario_id", "name", "description", "tags",
                                                           "studio_state", "created_at", "updated_at"}));
  auto r = json::parse(text);
  EXPECT_EQ(r["scenario_id"].get<std::string>().size(), 36u);
  EXPECT_EQ(r["created_at"], r["updated_at"]);
  EXPECT_EQ(r["studio_state"], state);
  // Byte-for-byte equality holds because the table has just this one row, and it shows that save
  // and list write a record identically.
  EXPECT_EQ(ok_text("scenarios_list"), "[" + text + "]");
  EXPECT_EQ(column("SELECT studio_state || ' ' || tags FROM scenarios"),
            std::vector<std::string>{to_json_text(state) + " [\"a\",\"b\"]"});
}

TEST_F(ScenariosTest, AbsentPartsAreNullAndEmptyListsStayLists) {
  struct Case {
    json input;
    json tags;
    json description;
  };
  // An absent or null tags gives null while an empty array stays an array; likewise a null
  // description stays apart from an empty one. The states null, 1 and "s" show that studioState
  // need not be an object.
  for (const Case& c : std::vector<Case>{
           {{{"name", "n"}, {"studioState", nullptr}}, nullptr, nullptr},
           {{{"name", "n"}, {"tags", json::array()}, {"description", nullptr}, {"studioState", 1}}, json::array(), nullptr},
           {{{"name", "n"}, {"tags", nullptr}, {"description", ""}, {"studioState", "s"}}, nullptr, ""},
       }) {
    auto r = save(c.input);
    EXPECT_EQ(r["tags"], c.tags);
    EXPECT_EQ(r["description"], c.description);
    auto listed = ok("scenarios_list")[0];
    EXPECT_EQ(listed, r);
    // The next round reads element 0 of the list, so this row has to go first.
    ok("scenarios_delete", {{"scenarioId", r["scenario_id"]}});
  }
}

TEST_F(ScenariosTest, SavingAgainKeepsCreationAndMovesToTheHead) {
  auto first = save({{"scenarioId", "s1"}, {"name", "one"}, {"tags", {"x"}}, {"studioState", {{"a", 1}}}});
  tick();
  save({{"scenarioId", "s2"}, {"name", "two"}, {"studioState", json::object()}});
  tick();
  auto again = save({{"scenarioId", "s1"}, {"name", "uno"}, {"studioState", {{"b", 2}}}});
  EXPECT_EQ(again["created_at"], first["created_at"]);
  EXPECT_GT(again["updated_at"].get<std::string>(), first["updated_at"].get<std::string>());
  auto list = ok("scenarios_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["scenario_id"], "s1");
  EXPECT_EQ(list[0]["name"], "uno");
  // The first save had tags ["x"] and the second left them out: saving again replaces the whole
  // record instead of merging into it.
  EXPECT_EQ(list[0]["tags"], nullptr);
  EXPECT_EQ(list[0]["studio_state"], (json{{"b", 2}}));
  EXPECT_EQ(list[1]["scenario_id"], "s2");

  // Only an empty id asks for a new one; two spaces are kept as an id in their own right.
  auto blank = save({{"scenarioId", "  "}, {"name", "b"}, {"studioState", 0}});
  EXPECT_EQ(blank["scenario_id"], "  ");
  auto fresh = save({{"scenarioId", ""}, {"name", "f"}, {"studioState", 0}});
  EXPECT_EQ(fresh["scenario_id"].get<std::string>().size(), 36u);
  EXPECT_EQ(ok_text("scenarios_delete", {{"scenarioId", "never"}}), "null");
  // Four remain: s1, s2, the two-space id and the generated one. Deleting an unknown id removed
  // nothing.
  EXPECT_EQ(ok("scenarios_list").size(), 4u);
}

// Stored texts that the list reads back, written by hand as another program might have left them.
TEST_F(ScenariosTest, ListReadsStoredTextsLeniently) {
  // The nesting limit sits between these two: 128 nested arrays are read back, 129 count as
  // unreadable and become {}.
  std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  std::string too_deep = std::string(129, '[') + std::string(129, ']');
  struct Case {
    std::string tags;   // SQL literal
    std::string state;  // stored text
    json want_tags;
    std::string want_state;  // JSON text in the answer
  };
  for (const Case& c : std::vector<Case>{
           {"NULL", "{\"b\": 1, \"a\": [1.0, 2e3, -0]}", nullptr, R"({"a":[1.0,2000.0,0],"b":1})"},
           {"'[\"x\", \"y\"]'", "not json", {"x", "y"}, "{}"},
           {"'{\"a\":1}'", "", nullptr, "{}"},
           {"'[1,2]'", "[1,", nullptr, "{}"},
           {"'[\"a\"] x'", "\"\\u0041\\/\"", nullptr, "\"A/\""},
           {"'[]'", "null", json::array(), "null"},
           {"'[\"a\",null]'", deep_ok, nullptr, deep_ok},
           {"'\"a\"'", too_deep, nullptr, "{}"},
       }) {
    sql("DELETE FROM scenarios");
    std::string escaped;
    // Quotes are doubled because the state goes inside an SQL literal; tags already are one and go
    // in as they stand.
    for (char ch : c.state) escaped += ch == '\'' ? std::string("''") : std::string(1, ch);
    sql("INSERT INTO scenarios VALUES ('s', 'n', NULL, " + c.tags + ", '" + escaped + "', 'c', 'u')");
    // With updated_at 'a' against 'u', this row lists second. It also shows that an unreadable
    // neighbour does not cost the list its other rows.
    sql("INSERT INTO scenarios VALUES ('t', 'other', NULL, NULL, '{}', 'c', 'a')");
    auto text = ok_text("scenarios_list");
    auto list = json::parse(text);
    ASSERT_EQ(list.size(), 2u) << c.state;
    EXPECT_EQ(list[0]["tags"], c.want_tags) << c.tags;
    // Comparing dumps tells 1.0 from 1, which json equality treats as the same number.
    EXPECT_EQ(list[0]["studio_state"].dump(), json::parse(c.want_state).dump()) << c.state;
    EXPECT_NE(text.find("\"studio_state\":" + c.want_state + ","), std::string::npos) << text;
    EXPECT_EQ(list[1]["studio_state"], json::object());
  }
}

TEST_F(ScenariosTest, RecentSessionKeepsTheLastPayload) {
  EXPECT_EQ(ok_text("recent_session_load"), "null");
  ok("recent_session_save", {{"payload", {{"z", 1}, {"a", {true, "ß"}}}}});
  ok("recent_session_save", {{"payload", {{"second", 2}}}});
  EXPECT_EQ(ok_text("recent_session_load"), R"({"second":2})");
  EXPECT_EQ(column("SELECT COUNT(*) FROM recent_sessions"), std::vector<std::string>{"1"});
  // A saved null loads just like a session that was never saved.
  ok("recent_session_save", {{"payload", nullptr}});
  EXPECT_EQ(ok_text("recent_session_load"), "null");
  ok("recent_session_save", {{"payload", "text"}});
  EXPECT_EQ(ok_text("recent_session_load"), "\"text\"");

  sql("UPDATE recent_sessions SET payload = '{\"b\" : 1, \"a\" : 2}'");
  EXPECT_EQ(ok_text("recent_session_load"), R"({"a":2,"b":1})");
  // Unlike the scenario list, which falls back to {}, broken text here fails the load with the
  // parser's own message.
  sql("UPDATE recent_sessions SET payload = '{broken'");
  EXPECT_EQ(err("recent_session_load"), parse_json("{broken").error());
}

TEST_F(StoreTest, DraftsSaveListAndDelete) {
  EXPECT_EQ(ok_text("drafts_list"), "[]");
  auto text = ok_text("drafts_save", {{"input", {{"title", ""}, {"body", ""}}}});
  EXPECT_EQ(keys_in_order(text), (std::vector<std::string>{"id", "title", "body", "updated_at"}));
  auto first = json::parse(text);
  EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(ok_text("drafts_list"), "[" + text + "]");

  // A null id and an empty one each get a fresh id, so these are two drafts; a single space is
  // kept as given.
  auto nulled = ok("drafts_save", {{"input", {{"id", nullptr}, {"title", "t"}, {"body", "b"}}}});
  auto emptied = ok("drafts_save", {{"input", {{"id", ""}, {"title", "t"}, {"body", "b"}}}});
  EXPECT_NE(nulled["id"], emptied["id"]);
  EXPECT_EQ(ok("drafts_save", {{"input", {{"id", " "}, {"title", "t"}, {"body", "b"}}}})["id"], " ");

  // The draft saved again needs a later timestamp than the others to come first in the list.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The input may also be an array, taken by position as id, title, body.
  auto again = ok_text("drafts_save", {{"input", json::array({first["id"], "Second", "line\n\"quoted\""})}});
  auto list = ok("drafts_list");
  // Four drafts, not five: the last save overwrote the first one under its id.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], json::parse(again));
  EXPECT_EQ(list[0]["body"], "line\n\"quoted\"");
  EXPECT_EQ(ok_text("drafts_delete", {{"id", "unknown"}}), "null");
  EXPECT_EQ(ok_text("drafts_delete", {{"id", first["id"]}}), "null");
  EXPECT_EQ(ok("drafts_list").size(), 3u);
}

TEST_F(StoreTest, PromptCacheKeepsOneEntryPerKey) {
  EXPECT_EQ(ok_text("prompt_cache_get", {{"promptHash", "k"}}), "null");
  ok("prompt_cache_put", {{"promptHash", "k"}, {"content", "first"}});
  // The second put for "k" replaces the first, and its tab and control character must survive
  // storage and come back escaped in the JSON answer.
  ok("prompt_cache_put", {{"promptHash", "k"}, {"content", "second\t\u0001"}});
  // Keys differ by case, and the empty string below is a key like any other, so neither put
  // disturbs "k".
  ok("prompt_cache_put", {{"promptHash", "K"}, {"content", "upper"}});
  ok("prompt_cache_put", {{"promptHash", ""}, {"content", "empty key"}});
  EXPECT_EQ(ok_text("prompt_cache_get", {{"promptHash", "k"}}), "\"second\\t\\u0001\"");
  EXPECT_EQ(ok("prompt_cache_get", {{"promptHash", "K"}}), "upper");
  EXPECT_EQ(ok("prompt_cache_get", {{"promptHash", ""}}), "empty key");
  EXPECT_EQ(column("SELECT COUNT(*) FROM cached_prompts WHERE prompt_hash = 'k'"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace qy::test
