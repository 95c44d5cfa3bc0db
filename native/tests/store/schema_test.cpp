// The data folder, the database open with its schema and the three migrations, on fixture databases of
// every older shape.
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "app/setup.h"
#include "store/schema.h"
#include "store_test.h"

namespace qy::test {
namespace {

// A database file written by an older version: the SQL runs on a plain connection.
void make_fixture(const fs::path& file, const std::string& sql) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  run_sql(db, sql);
  sqlite3_close(db);
}

struct Opened {
  TempHome home;
  FakeCredentialStore store;
  fs::path file = home.data_dir() / "quillory.db";
  Result<Connection> open() { return open_database_with(file.string(), store); }
};

std::vector<std::string> provider_columns(sqlite3* db) {
  auto names = table_column_names(db, "providers");
  EXPECT_TRUE(names) << names.error();
  return names ? *names : std::vector<std::string>{};
}

const std::vector<std::string> kProviderColumns = {"id",         "name",       "provider_kind",
                                                   "created_at", "updated_at", "api_key_encrypted"};

TEST(OpenDatabase, NewDataFolderGetsTheWholeSchema) {
  Opened o;
  auto conn = o.open();
  ASSERT_TRUE(conn) << conn.error();
  sqlite3* db = conn->get();
  EXPECT_EQ(query_column(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            (std::vector<std::string>{"cached_prompts", "offline_drafts", "providers", "recent_sessions",
                                      "saved_models", "scenarios"}));
  EXPECT_EQ(query_column(db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
            (std::vector<std::string>{"idx_cached_prompts_hash", "idx_saved_models_provider"}));
  EXPECT_EQ(provider_columns(db), kProviderColumns);
  EXPECT_EQ(query_column(db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  struct stat st;
  ASSERT_EQ(::stat(o.home.data_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing to migrate from the credential store: it is never asked.
  EXPECT_TRUE(o.store.reads.empty());
  EXPECT_EQ(read_file(o.home.data_dir() / ".keyring_migrated"), "1");
}

struct FixtureCase {
  const char* name;
  const char* old_sql;
  // Rows of "SELECT id, name, provider_kind, created_at, updated_at, api_key_encrypted" joined by '|'.
  std::vector<std::string> providers_after;
  bool saved_models_index;
  friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }
};

class OldShapes : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(OldShapes, AreBroughtToTheCurrentSchema) {
  const auto& c = GetParam();
  Opened o;
  make_fixture(o.file, c.old_sql);
  // The marker keeps the credential store out of it.
  write_file(o.home.data_dir() / ".keyring_migrated", "1");
  auto conn = o.open();
  ASSERT_TRUE(conn) << conn.error();
  sqlite3* db = conn->get();
  EXPECT_EQ(provider_columns(db), kProviderColumns);
  EXPECT_EQ(query_column(db,
                         "SELECT id || '|' || name || '|' || provider_kind || '|' || created_at || '|' || updated_at "
                         "|| '|' || IFNULL(api_key_encrypted, 'NULL') FROM providers ORDER BY id"),
            c.providers_after);
  EXPECT_EQ(query_column(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_saved_models_provider'"),
            std::vector<std::string>{c.saved_models_index ? "1" : "0"});
  EXPECT_EQ(query_column(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='providers_new'"),
            std::vector<std::string>{"0"});

  // A second open finds everything in place and changes nothing.
  auto schema = query_column(db, "SELECT sql FROM sqlite_master ORDER BY name");
  auto rows = query_column(db, "SELECT id || api_key_encrypted FROM providers ORDER BY id");
  *conn = Connection();
  auto again = o.open();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(query_column(again->get(), "SELECT sql FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(query_column(again->get(), "SELECT id || api_key_encrypted FROM providers ORDER BY id"), rows);
}

INSTANTIATE_TEST_SUITE_P(
    Migrations, OldShapes,
    ::testing::Values(
        FixtureCase{"before_kinds",
                    "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL, "
                    "updated_at TEXT NOT NULL);"
                    "INSERT INTO providers VALUES ('p1', 'One', '2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00');"
                    "INSERT INTO providers VALUES ('p2', 'Two', '2024-02-01T00:00:00+00:00', '2024-02-02T00:00:00+00:00');",
                    {"p1|One|openai|2024-01-01T00:00:00+00:00|2024-01-02T00:00:00+00:00|NULL",
                     "p2|Two|openai|2024-02-01T00:00:00+00:00|2024-02-02T00:00:00+00:00|NULL"},
                    true},
        FixtureCase{"before_keys",
                    "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL "
                    "DEFAULT 'openai', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                    "INSERT INTO providers VALUES ('p1', 'One', 'anthropic', 'c', 'u');",
                    {"p1|One|anthropic|c|u|NULL"}, true},
        FixtureCase{"before_saved_models",
                    "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL "
                    "DEFAULT 'openai', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                    "ALTER TABLE providers ADD COLUMN api_key_encrypted TEXT;"
                    "INSERT INTO providers VALUES ('p1', 'One', 'groq', 'c', 'u', 'enc:gcm1:kept');",
                    {"p1|One|groq|c|u|enc:gcm1:kept"}, true},
        FixtureCase{"saved_models_without_index",
                    "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL "
                    "DEFAULT 'openai', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                    "ALTER TABLE providers ADD COLUMN api_key_encrypted TEXT;"
                    "CREATE TABLE saved_models (id TEXT PRIMARY KEY, provider_id TEXT NOT NULL);"
                    "INSERT INTO providers VALUES ('p1', 'One', 'xai', 'c', 'u', NULL);",
                    {"p1|One|xai|c|u|NULL"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenDatabase, AFailedRebuildLeavesTheOldTableWhole) {
  Opened o;
  // An old table that let a name be NULL: the copy into the new table fails half-way.
  make_fixture(o.file,
               "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT, created_at TEXT, updated_at TEXT);"
               "INSERT INTO providers VALUES ('p1', 'One', 'c', 'u');"
               "INSERT INTO providers VALUES ('p2', NULL, 'c', 'u');");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto conn = o.open();
    ASSERT_FALSE(conn);
    // The same failure every time, never "table providers_new already exists".
    EXPECT_EQ(conn.error(), "NOT NULL constraint failed: providers_new.name");
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(o.file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(query_column(db, "SELECT id FROM providers ORDER BY id"), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(query_column(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='providers_new'"),
            std::vector<std::string>{"0"});
  sqlite3_close(db);
}

TEST(OpenDatabase, AStaleRebuildTableStopsTheOpenWithTheEnginesMessage) {
  Opened o;
  make_fixture(o.file,
               "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL, "
               "updated_at TEXT NOT NULL);"
               "CREATE TABLE providers_new (x);"
               "INSERT INTO providers VALUES ('p1', 'One', 'c', 'u');");
  auto conn = o.open();
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "table providers_new already exists");
}

TEST(OpenDatabase, CorruptFileFailsAndStaysUntouched) {
  Opened o;
  std::string garbage(4096, 'x');
  write_file(o.file, garbage);
  auto conn = o.open();
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "file is not a database");
  EXPECT_EQ(read_file(o.file), garbage);

  auto setup = setup_state();
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), "Database init failed: file is not a database");
}

TEST(OpenDatabase, FolderThatCannotBeMadeFailsAtTheOpen) {
  Opened o;
  // The data folder's place is taken by a file.
  write_file(o.home.data_dir(), "not a folder");
  auto conn = o.open();
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "unable to open database file");
}

// The engine says only "unable to open database file"; the start-up failure adds what is wrong with
// the place, so a user can mend it. Staged with files and folders in each other's place (root passes
// every mode check), and with a read-only folder where that can be shown.
TEST(SetupState, AFailedOpenNamesThePlaceAndWhatIsWrongWithIt) {
  struct Row {
    const char* name;
    // Stages the failure in the data folder `dir` (not yet made) of the home `root`.
    void (*stage)(const fs::path& root, const fs::path& dir);
    // The text after "Database init failed: "; "{root}" and "{dir}" stand for the paths.
    const char* reason;
    bool needs_modes = false;  // shown only where file modes hold (not as root)
  };
  const Row rows[] = {
      {"a file where a parent folder should be",
       [](const fs::path& root, const fs::path&) {
         write_file(root / "blocker", "x");
         setenv("XDG_DATA_HOME", (root / "blocker" / "data").c_str(), 1);
       },
       "unable to open database file (the data folder {root}/blocker/data/quillory-desktop cannot be created: "
       "{root}/blocker is not a folder)"},
      {"a file where the data folder should be", [](const fs::path&, const fs::path& dir) { write_file(dir, "x"); },
       "unable to open database file (the data folder {dir} is not a folder)"},
      {"a folder where the database file should be",
       [](const fs::path&, const fs::path& dir) { fs::create_directories(dir / "quillory.db"); },
       "unable to open database file (the database file {dir}/quillory.db is a folder)"},
      {"a folder where the journal should be",
       [](const fs::path&, const fs::path& dir) { fs::create_directories(dir / "quillory.db-journal"); },
       "unable to open database file (the database journal {dir}/quillory.db-journal is a folder)"},
      {"a data folder that cannot be written",
       [](const fs::path&, const fs::path& dir) {
         fs::create_directories(dir);
         fs::permissions(dir, fs::perms(0500));
       },
       "unable to open database file (the data folder {dir} is not writable)", true},
      // Nothing wrong with the place: the engine's text alone.
      {"a file that is not a database",
       [](const fs::path&, const fs::path& dir) { write_file(dir / "quillory.db", std::string(4096, 'x')); },
       "file is not a database"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_modes && ::geteuid() == 0) continue;
    TempHome home;
    row.stage(home.root(), home.data_dir());
    auto dir = app_data_dir();
    ASSERT_TRUE(dir);
    std::string reason = row.reason;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{root}", home.root().string()},
                                      std::pair<std::string, std::string>{"{dir}", *dir}})
      for (auto at = reason.find(mark); at != std::string::npos; at = reason.find(mark))
        reason.replace(at, mark.size(), value);
    auto setup = setup_state();
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error(), "Database init failed: " + reason);
    std::error_code ec;
    fs::permissions(home.data_dir(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

struct DirCase {
  const char* xdg;   // nullptr: unset
  const char* home;  // nullptr: unset
  const char* expected;
};

// The connection keeps its prepared statements: the same SQL text used while an earlier use of it is
// still stepping gets a statement of its own; a kept statement comes back reset, without its old
// bindings; and a schema change is seen by a kept statement.
TEST(OpenDatabase, KeptStatementsAreNeverSharedAndStartAfresh) {
  Opened o;
  auto conn = o.open();
  ASSERT_TRUE(conn) << conn.error();
  sqlite3* db = conn->get();
  ASSERT_TRUE(exec_sql(db, "CREATE TABLE t (v TEXT)"));
  for (const char* v : {"a", "b", "c"}) ASSERT_TRUE(execute(db, "INSERT INTO t (v) VALUES (?1)", v));
  const char* kSelect = "SELECT v FROM t ORDER BY v";
  {
    auto outer = Statement::prepare(db, kSelect);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(outer->step().value_or(false));
    std::string inner_rows;
    {
      auto inner = Statement::prepare(db, kSelect);
      ASSERT_TRUE(inner);
      EXPECT_NE(inner->get(), outer->get());
      while (inner->step().value_or(false)) inner_rows += *inner->text(0);
    }
    EXPECT_EQ(inner_rows, "abc");
    EXPECT_EQ(*outer->text(0), "a");
    ASSERT_TRUE(outer->step().value_or(false));
    EXPECT_EQ(*outer->text(0), "b");
  }
  // Abandoned mid-way above: the next use starts at the first row again.
  EXPECT_EQ(query_text(db, kSelect).value_or(""), "a");
  // A parameter left unbound is NULL, not the text of the last use.
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM t WHERE v = ?1", "b").value_or(-1), 1);
  {
    auto unbound = Statement::prepare(db, "SELECT COUNT(*) FROM t WHERE v = ?1");
    ASSERT_TRUE(unbound && unbound->step().value_or(false));
    EXPECT_EQ(unbound->integer(0).value_or(-1), 0);
  }
  ASSERT_TRUE(exec_sql(db, "ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'x'"));
  EXPECT_EQ(query_text(db, "SELECT * FROM t ORDER BY v").value_or(""), "a");
  EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM t WHERE w = 'x'").value_or(-1), 3);
}

TEST(AppDataDir, FollowsXdgThenHome) {
  TempHome guard;  // restores the environment afterwards
  for (const DirCase& c : std::vector<DirCase>{
           {"/x/data", "/h", "/x/data/quillory-desktop"},
           {"relative/data", "/h", "/h/.local/share/quillory-desktop"},
           {"", "/h", "/h/.local/share/quillory-desktop"},
           {nullptr, "/h", "/h/.local/share/quillory-desktop"},
           {nullptr, nullptr, "Could not resolve local data directory"},
           {nullptr, "", "Could not resolve local data directory"},
       }) {
    c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    auto dir = app_data_dir();
    EXPECT_EQ(dir ? *dir : dir.error(), c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  auto setup = setup_state();
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), "Could not resolve local data directory");
}

}  // namespace
}  // namespace qy::test
