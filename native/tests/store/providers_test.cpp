// Providers, the kind catalogue, stored keys through the commands, and the lock and row-reading errors
// that every storage command shares.
#include "app/commands.h"
#include "providers/openai_compatible.h"
#include "store/keys.h"
#include "store/provider_kinds.h"
#include "store_test.h"

namespace qy::test {
namespace {

// Drives the provider commands with JSON arguments and looks into the stored rows where the
// answers tell too little, since a record shows just has_api_key. An upsert checks the kind,
// writes the row and then decrypts the stored key, so the database and the master key file are
// both part of the state under test. The catalogue test needs neither. The last two tests reach
// out to other storage commands: one plants rows that cannot be read, the other poisons the lock
// that the commands share.
class ProvidersTest : public StoreTest {
 protected:
  json upsert(const json& input) { return ok("providers_upsert", {{"input", input}}); }
  // Tells three states apart: "" when no row has this id, the word NULL when the column is SQL
  // NULL, and otherwise the stored text.
  std::string stored_key(const std::string& id) {
    auto v = column("SELECT IFNULL(api_key_encrypted, 'NULL') FROM providers WHERE id = '" + id + "'");
    return v.empty() ? "" : v[0];
  }
};

// Starts with the quote that closes the refused kind. The names stand in the message's own order,
// which differs from that of provider_kinds_list.
const std::string kKindsHint = "'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, mistral, cohere, groq, perplexity.";

TEST_F(ProvidersTest, RecordsKeepTheirKeyOrderAndTheReceivedTexts) {
  auto text = ok_text("providers_upsert", {{"input", {{"name", ""}, {"providerKind", " openai "}}}});
  EXPECT_EQ(keys_in_order(text),
            (std::vector<std::string>{"id", "name", "provider_kind", "has_api_key", "created_at", "updated_at"}));
  auto p = json::parse(text);
  EXPECT_EQ(p["name"], "");
  EXPECT_EQ(p["provider_kind"], " openai ") << "the kind is checked trimmed but stored as received";
  EXPECT_EQ(p["has_api_key"], false);
  EXPECT_EQ(p["created_at"], p["updated_at"]);
  EXPECT_EQ(p["id"].get<std::string>().size(), 36u);
  auto list = ok_text("providers_list");
  EXPECT_EQ(list, "[" + text + "]");
}

TEST_F(ProvidersTest, KindsOutsideTheCatalogueAreRefusedBeforeAnythingIsWritten) {
  // The kind is trimmed before the check and in the message, so the tab and the blank around
  // "openai-x" vanish, but letter case counts and "OpenAI" is refused.
  for (auto [kind, shown] : std::vector<std::pair<std::string, std::string>>{
           {"OpenAI", "OpenAI"}, {"   ", ""}, {"\topenai-x ", "openai-x"}, {"", ""}, {"claude", "claude"}}) {
    EXPECT_EQ(err("providers_upsert", {{"input", {{"name", "n"}, {"providerKind", kind}}}}),
              "Unknown provider kind '" + shown + kKindsHint);
  }
  EXPECT_EQ(ok_text("providers_list"), "[]");
}

TEST_F(ProvidersTest, IdsAreMadeWhenAbsentOrEmptyAndKeptOtherwise) {
  auto a = upsert({{"name", "a"}, {"providerKind", "groq"}});
  auto b = upsert({{"id", ""}, {"name", "b"}, {"providerKind", "groq"}});
  auto c = upsert({{"id", " my id "}, {"name", "c"}, {"providerKind", "groq"}});
  // A made id is a UUID in its 36-character form, where index 14 holds the version digit: 8
  // characters, a hyphen, 4 more and another hyphen come before it.
  EXPECT_EQ(a["id"].get<std::string>()[14], '4');
  EXPECT_NE(a["id"], b["id"]);
  EXPECT_EQ(c["id"], " my id ");
}

TEST_F(ProvidersTest, ListSortsByNameByteForByte) {
  for (const char* name : {"alpha", "Zeta", "beta", "Alpha", "_x"}) add_provider(name);
  std::vector<std::string> names;
  for (auto& p : ok("providers_list")) names.push_back(p["name"]);
  // Byte values decide: 'A' is 65, 'Z' 90, '_' 95 and 'a' 97, so capitals come before the
  // underscore and small letters after it.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "_x", "alpha", "beta"}));
}

TEST_F(ProvidersTest, KeyIsStoredTrimmedKeptClearedAndNeverInTheClear) {
  auto p = upsert({{"name", "n"}, {"providerKind", "openai"}, {"apiKey", "  sk-live-secret-1  "}});
  const std::string id = p["id"];
  EXPECT_EQ(p["has_api_key"], true);
  EXPECT_TRUE(stored_key(id).starts_with("enc:gcm1:"));
  {
    // The block ends the guard's life before the next upsert, which needs the same lock.
    auto guard = state().db.lock();
    EXPECT_EQ(**load_provider_api_key(guard->db(), id), "sk-live-secret-1");
  }
  const std::string created = p["created_at"];
  const std::string first_stored = stored_key(id);

  struct Step {
    json extra;
    bool has_key;
    bool same_stored;
  };
  // The steps build on one another, each working on the row the last one left. Clearing wins over
  // a key sent along with it, and the final step then sets a key on a row that has none.
  for (const Step& s : std::vector<Step>{
           {json::object(), true, true},                               // no apiKey: kept
           {{{"apiKey", "  \t "}}, true, true},                         // blank apiKey: kept
           {{{"apiKey", nullptr}, {"clearApiKey", false}}, true, true}, // explicit nothing
           {{{"clearApiKey", true}, {"apiKey", "sk-ignored"}}, false, false},
           {{{"apiKey", "sk-second"}}, true, false},
       }) {
    json input = {{"id", id}, {"name", "renamed"}, {"providerKind", "mistral"}};
    input.update(s.extra);
    auto r = upsert(input);
    EXPECT_EQ(r["has_api_key"], s.has_key) << s.extra.dump();
    EXPECT_EQ(r["created_at"], created);
    EXPECT_GE(r["updated_at"].get<std::string>(), created);
    EXPECT_EQ(r["provider_kind"], "mistral");
    if (s.same_stored) {
      // Every encryption takes a fresh nonce, so an equal stored text proves that the key was left
      // alone and not encrypted again.
      EXPECT_EQ(stored_key(id), first_stored) << s.extra.dump();
    }
  }
  auto list = ok("providers_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["has_api_key"], true);
  EXPECT_EQ(list[0]["name"], "renamed");

  // Searches whatever files lie in the data folder, not just the database, for the replaced key as
  // well as the current one.
  for (auto& e : fs::recursive_directory_iterator(data_dir())) {
    if (!e.is_regular_file()) continue;
    auto content = read_file(e.path());
    EXPECT_EQ(content.find("sk-live-secret-1"), std::string::npos) << e.path();
    EXPECT_EQ(content.find("sk-second"), std::string::npos) << e.path();
  }
}

TEST_F(ProvidersTest, KeyThatNoLongerDecryptsFailsTheUpsertAfterTheRowIsWritten) {
  auto p = upsert({{"name", "before"}, {"providerKind", "openai"}, {"apiKey", "sk-1"}});
  // The new file has the right length, so it loads and the failure comes at authentication. An
  // upsert without apiKey writes the row first and then decrypts the kept key, so its error does
  // not mean that nothing changed: the list below has the new name.
  write_file(data_dir() / ".qy_master_key", std::string(32, '\x07'));
  EXPECT_EQ(err("providers_upsert", {{"input", {{"id", p["id"]}, {"name", "after"}, {"providerKind", "openai"}}}}),
            "decrypt: authentication failed");
  auto list = ok("providers_list");
  EXPECT_EQ(list[0]["name"], "after");
  EXPECT_EQ(list[0]["has_api_key"], true) << "the list only looks at the stored text";
  // Saving the key again encrypts it under the present file.
  auto again = upsert({{"id", p["id"]}, {"name", "after"}, {"providerKind", "openai"}, {"apiKey", "sk-2"}});
  EXPECT_EQ(again["has_api_key"], true);
}

TEST_F(ProvidersTest, MasterKeyFileOfTheWrongLengthFailsTheUpsert) {
  // 33 bytes are one too many. A replacement file would make texts encrypted under an earlier key
  // unreadable, so the upsert has to fail and leave this one as it is.
  write_file(data_dir() / ".qy_master_key", std::string(33, 'k'));
  EXPECT_EQ(err("providers_upsert", {{"input", {{"name", "n"}, {"providerKind", "openai"}, {"apiKey", "sk"}}}}),
            "invalid master key file length");
  EXPECT_EQ(read_file(data_dir() / ".qy_master_key"), std::string(33, 'k'));
}

TEST_F(ProvidersTest, RemoveTakesTheSavedModelsAlongAndIgnoresUnknownIds) {
  const std::string a = add_provider("a"), b = add_provider("b");
  // Provider b holds a model id that a has too, so the one row left after the removal shows that
  // models go by provider and not by model id.
  for (const auto& [provider, model] : std::vector<std::pair<std::string, std::string>>{{a, "m1"}, {a, "m2"}, {b, "m1"}}) {
    ok("saved_models_add", {{"input",
                             {{"providerId", provider}, {"modelId", model}, {"displayName", model},
                              {"modality", "text"}, {"referenceImage", false}, {"referenceAudio", false},
                              {"acceptsFileAttachments", false}}}});
  }
  EXPECT_EQ(ok_text("providers_remove", {{"id", "unknown"}}), "null");
  EXPECT_EQ(ok("saved_models_list").size(), 3u);
  EXPECT_EQ(ok_text("providers_remove", {{"id", a}}), "null");
  auto models = ok("saved_models_list");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0]["providerId"], b);
  EXPECT_EQ(ok("providers_list").size(), 1u);
}

TEST_F(ProvidersTest, LookupGivesTheStoredKindOrProviderNotFound) {
  const std::string id = ok("providers_upsert", {{"input", {{"name", "n"}, {"providerKind", " fal "}}}})["id"];
  auto guard = state().db.lock();
  auto found = load_provider_for_call(guard->db(), id);
  ASSERT_TRUE(found) << found.error();
  // The kind comes back with its blanks, so a caller has to normalise it before comparing.
  EXPECT_EQ(found->kind, " fal ");
  EXPECT_EQ(load_provider_for_call(guard->db(), "gone").error(), "Provider not found");
}

TEST(ProviderKinds, CatalogueNormalizingAndDefaultAddresses) {
  auto list = json::parse(*provider_kinds_list());
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list.front(), (json{{"id", "openai"}, {"label", "OpenAI"}}));
  EXPECT_EQ(list.back(), (json{{"id", "fal"}, {"label", "fal.ai"}}));
  EXPECT_EQ(keys_in_order(list[0].dump()), (std::vector<std::string>{"id", "label"}));
  // The raw string needs the delimiter x because labels such as "Google (Gemini)" put a closing
  // bracket right before a quote, which would end a raw string without one.
  EXPECT_EQ(*provider_kinds_list(), R"x([{"id":"openai","label":"OpenAI"},{"id":"anthropic","label":"Anthropic"},)x"
                                    R"x({"id":"google","label":"Google (Gemini)"},{"id":"openrouter","label":"OpenRouter"},)x"
                                    R"x({"id":"xai","label":"xAI (Grok)"},{"id":"deepseek","label":"DeepSeek"},)x"
                                    R"x({"id":"mistral","label":"Mistral AI"},{"id":"cohere","label":"Cohere"},)x"
                                    R"x({"id":"groq","label":"Groq"},{"id":"perplexity","label":"Perplexity (Sonar)"},)x"
                                    R"x({"id":"fal","label":"fal.ai"}])x");
  // The blanks added are a no-break space and a line feed, so trimming goes beyond ASCII.
  for (auto& k : list) EXPECT_EQ(*normalize_provider_kind("\u00a0" + k["id"].get<std::string>() + "\n"), k["id"]);

  // Kinds without an address of their own get the OpenAI one: anthropic, and also " groq", because
  // this lookup compares the text untrimmed.
  for (auto [kind, url] : std::vector<std::pair<std::string, std::string>>{
           {"openai", "https://api.openai.com/v1"},
           {"openrouter", "https://openrouter.ai/api/v1"},
           {"xai", "https://api.x.ai/v1"},
           {"deepseek", "https://api.deepseek.com/v1"},
           {"mistral", "https://api.mistral.ai/v1"},
           {"groq", "https://api.groq.com/openai/v1"},
           {"perplexity", "https://api.perplexity.ai"},
           {"anthropic", "https://api.openai.com/v1"},
           {" groq", "https://api.openai.com/v1"},
       }) {
    EXPECT_EQ(default_base_url(kind), url) << kind;
  }
  // The variable replaces the origin and the path stays; the slash at its end is dropped, so just
  // one stands before openai/v1. Perplexity has no path to add. Both are unset again because the
  // environment outlives the test.
  setenv("QUILLORY_GROQ_ORIGIN", "http://127.0.0.1:9/", 1);
  setenv("QUILLORY_PERPLEXITY_ORIGIN", "http://127.0.0.1:8", 1);
  EXPECT_EQ(default_base_url("groq"), "http://127.0.0.1:9/openai/v1");
  EXPECT_EQ(default_base_url("perplexity"), "http://127.0.0.1:8");
  unsetenv("QUILLORY_GROQ_ORIGIN");
  unsetenv("QUILLORY_PERPLEXITY_ORIGIN");
}

// Rows that the engine stores in a form the commands cannot read fail the whole list.
TEST_F(ProvidersTest, UnreadableRowsFailTheListWithTheColumnNamed) {
  struct Case {
    const char* table_sql;
    const char* command;
    const char* expected;
  };
  // The index counts from 0 in the query's columns, not the table's: content is third in the
  // cached_prompts row but index 0 here. CAST AS TEXT stores bytes without checking them, so FF is
  // invalid at index 1, and E2, which opens a three-byte sequence, is incomplete at index 2.
  for (const Case& c : std::vector<Case>{
           {"INSERT INTO providers VALUES ('p', X'00', 'openai', 'c', 'u', NULL)", "providers_list",
            "Invalid column type Blob at index: 1, name: name"},
           {"INSERT INTO providers VALUES ('p', CAST(X'61FF62' AS TEXT), 'openai', 'c', 'u', NULL)", "providers_list",
            "Conversion error from type Text at index: 1, invalid utf-8 sequence of 1 bytes from index 1"},
           {"INSERT INTO saved_models VALUES ('s', 'p', 'm', 'd', 'text', 'yes', 0, 0, 'c', 'u')", "saved_models_list",
            "Invalid column type Text at index: 5, name: reference_image"},
           {"INSERT INTO scenarios VALUES ('s', 'n', X'35', NULL, '{}', 'c', 'u')", "scenarios_list",
            "Invalid column type Blob at index: 2, name: description"},
           {"INSERT INTO scenarios VALUES ('s', 'n', NULL, NULL, CAST(X'7B22E2' AS TEXT), 'c', 'u')",
            "scenarios_list", "Conversion error from type Text at index: 4, incomplete utf-8 byte sequence from index 2"},
           {"INSERT INTO offline_drafts VALUES ('d', 't', X'01', 'u')", "drafts_list",
            "Invalid column type Blob at index: 2, name: body"},
           {"INSERT INTO cached_prompts VALUES ('c', 'h', X'01', 'u')", "prompt_cache_get",
            "Invalid column type Blob at index: 0, name: content"},
       }) {
    // The saved_models row names a provider that is not in the table, so foreign key enforcement
    // is off while the rows go in.
    sql("PRAGMA foreign_keys = OFF");
    sql(c.table_sql);
    EXPECT_EQ(err(c.command, {{"promptHash", "h"}}), c.expected) << c.table_sql;
    // A bad row left behind would make the next case on the same table fail with the wrong text.
    sql("DELETE FROM providers; DELETE FROM saved_models; DELETE FROM scenarios; DELETE FROM offline_drafts; "
        "DELETE FROM cached_prompts; PRAGMA foreign_keys = ON");
  }
}

TEST_F(ProvidersTest, PoisonedLockFailsEveryStorageCommandButChecksRunFirst) {
  add_provider("p");
  try {
    // The guard is destroyed while the exception unwinds the stack, and that is what poisons the
    // lock; leaving the block normally would not.
    auto guard = state().db.lock();
    throw std::runtime_error("a command failed inside the lock");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "poisoned lock: another task failed inside";
  const json model = {{"providerId", "p"}, {"modelId", "m"}, {"displayName", "d"}, {"modality", "text"},
                      {"referenceImage", false}, {"referenceAudio", false}, {"acceptsFileAttachments", false}};
  json update = model;
  update["id"] = "x";
  // The arguments pass the checks made before the lock, with a known kind and modality. The ids
  // need not exist, since no lookup is reached.
  for (auto [command, args] : std::vector<std::pair<std::string, json>>{
           {"providers_list", {}},
           {"providers_upsert", {{"input", {{"name", "n"}, {"providerKind", "openai"}}}}},
           {"providers_remove", {{"id", "p"}}},
           {"saved_models_list", {}},
           {"saved_models_add", {{"input", model}}},
           {"saved_models_update", {{"input", update}}},
           {"saved_models_remove", {{"id", "x"}}},
           {"scenarios_list", {}},
           {"scenarios_save", {{"input", {{"name", "n"}, {"studioState", nullptr}}}}},
           {"scenarios_delete", {{"scenarioId", "x"}}},
           {"recent_session_load", {}},
           {"recent_session_save", {{"payload", 1}}},
           {"drafts_list", {}},
           {"drafts_save", {{"input", {{"title", "t"}, {"body", "b"}}}}},
           {"drafts_delete", {{"id", "x"}}},
           {"prompt_cache_get", {{"promptHash", "h"}}},
           {"prompt_cache_put", {{"promptHash", "h"}, {"content", "c"}}},
       }) {
    EXPECT_EQ(err(command, args), poisoned) << command;
  }
  // Checks that come before the lock still report their own texts.
  EXPECT_EQ(err("providers_upsert", {{"input", {{"name", "n"}, {"providerKind", "nope"}}}}),
            "Unknown provider kind 'nope" + kKindsHint);
  json bad = model;
  bad["modality"] = "Text";
  EXPECT_EQ(err("saved_models_add", {{"input", bad}}), "Invalid modality 'Text'. Use: text, image, video, audio_music.");
  // Commands that take no lock go on working.
  EXPECT_TRUE(call("provider_kinds_list"));
  EXPECT_TRUE(call("telemetry_install_id"));
}

}  // namespace
}  // namespace qy::test
