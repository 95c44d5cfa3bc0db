/*
 * Opens the SQLite database, brings its schema up to date and can explain why a database path is
 * unusable. open_database hands a credential store to open_database_with, which opens and sets up
 * the connection, runs migrate, then migrate_keyring_api_keys, and turns foreign keys on last.
 * migrate keeps no version number: it looks at the tables and columns present and adds what is
 * absent. database_place_problem opens no database; it inspects the file system and returns a
 * sentence, or an empty string when it finds nothing wrong.
 */
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "store/database.h"
#include "store/fs_util.h"
#include "store/schema.h"
#include "store/sqlite.h"

namespace qy {

namespace {

// IF NOT EXISTS leaves an existing table as it is, even when its columns differ, so migrate checks
// the columns separately. The CHECK on recent_sessions allows a single row, id 1.
constexpr const char* kBaseSchema[] = {
    "CREATE TABLE IF NOT EXISTS providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL "
    "DEFAULT 'openai', created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS scenarios (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, tags TEXT, "
    "studio_state TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS recent_sessions (id INTEGER PRIMARY KEY CHECK (id = 1), payload TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS offline_drafts (id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL, "
    "updated_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS cached_prompts (id TEXT PRIMARY KEY, prompt_hash TEXT NOT NULL, content TEXT NOT "
    "NULL, updated_at TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_cached_prompts_hash ON cached_prompts(prompt_hash)",
};

// The order matters: the rows are copied before the old table is dropped, and the drop frees the
// name for the rename. Each copied row gets the kind 'openai'.
constexpr const char* kRebuildProviders[] = {
    "CREATE TABLE providers_new (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL DEFAULT "
    "'openai', created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "INSERT INTO providers_new (id, name, provider_kind, created_at, updated_at) SELECT id, name, 'openai', "
    "created_at, updated_at FROM providers;",
    "DROP TABLE providers;",
    "ALTER TABLE providers_new RENAME TO providers;",
};

// Without IF NOT EXISTS this fails on an existing table, so migrate counts first. The cascade acts
// only on connections where foreign_keys is on.
constexpr const char* kCreateSavedModels =
    "CREATE TABLE saved_models (id TEXT PRIMARY KEY, provider_id TEXT NOT NULL, model_id TEXT NOT NULL, "
    "display_name TEXT NOT NULL, modality TEXT NOT NULL, reference_image INTEGER NOT NULL DEFAULT 0, "
    "reference_audio INTEGER NOT NULL DEFAULT 0, accepts_file_attachments INTEGER NOT NULL DEFAULT 0, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, UNIQUE(provider_id, model_id), "
    "FOREIGN KEY (provider_id) REFERENCES providers(id) ON DELETE CASCADE)";

constexpr const char* kCreateSavedModelsIndex =
    "CREATE INDEX IF NOT EXISTS idx_saved_models_provider ON saved_models(provider_id)";

bool has_column(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Result<void> migrate(sqlite3* db) {
  for (const char* sql : kBaseSchema) {
    if (auto ok = exec_sql(db, sql); !ok) return ok;
  }

  // A: the provider kind column. The rebuild runs as one transaction so a failure leaves the old table.
  auto columns = table_column_names(db, "providers");
  if (!columns) return fail(columns.error());
  if (!has_column(*columns, "provider_kind")) {
    auto tx = Transaction::begin(db);
    if (!tx) return fail(tx.error());
    for (const char* sql : kRebuildProviders) {
      if (auto ok = exec_sql(db, sql); !ok) return ok;
    }
    if (auto ok = tx->commit(); !ok) return ok;
  }

  // B: the stored key column, always last.
  columns = table_column_names(db, "providers");
  if (!columns) return fail(columns.error());
  if (!has_column(*columns, "api_key_encrypted")) {
    if (auto ok = exec_sql(db, "ALTER TABLE providers ADD COLUMN api_key_encrypted TEXT"); !ok) return ok;
  }

  // C: the saved-models table, with its index only when the table is made.
  auto n = count_rows(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='saved_models'");
  if (!n) return fail(n.error());
  if (*n < 1) {
    if (auto ok = exec_sql(db, kCreateSavedModels); !ok) return ok;
    if (auto ok = exec_sql(db, kCreateSavedModelsIndex); !ok) return ok;
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> table_column_names(sqlite3* db, const std::string& table) {
  auto st = Statement::prepare(db, "PRAGMA table_info(" + table + ")");
  if (!st) return fail(st.error());
  std::vector<std::string> names;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto name = st->text(1);
    if (!name) return fail(name.error());
    names.emplace_back(*name);
  }
  return names;
}

Result<Connection> open_database_with(const std::string& path, CredentialStore& store) {
  const std::string dir = parent_path(path);
  (void)create_data_dir(dir);

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // Wrapped before rc is tested: sqlite3_open_v2 usually hands back a handle even when it fails,
  // and that handle needs closing too.
  Connection conn(raw);
  if (rc != SQLITE_OK) return fail(db_error_text(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // Every command runs its few fixed statements again and again: prepare each once.
  keep_prepared_statements(raw);

  if (auto ok = migrate(raw); !ok) return fail(ok.error());
  migrate_keyring_api_keys(raw, dir, store);
  if (auto ok = exec_sql(raw, "PRAGMA foreign_keys = ON;"); !ok) return fail(ok.error());
  return conn;
}

std::string database_place_problem(const std::string& path) {
  // Root passes every mode check: what it meets is a file where a folder should be, or the reverse.
  const std::string dir = parent_path(path);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    // Missing: the nearest place that exists is what keeps it from being made.
    std::string up = dir;
    // Climbs one parent at a time. With only /srv present, the path /srv/a/b/x.db tries /srv/a,
    // goes on, then judges /srv. ENOTDIR also goes on, so the climb reaches the file that stands
    // where a folder should be. It ends when a parent is itself, as at the root.
    for (;;) {
      const std::string next = parent_path(up);
      if (next == up) break;
      up = next;
      if (::stat(up.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) continue;
        break;
      }
      if (!S_ISDIR(st.st_mode)) return "the data folder " + dir + " cannot be created: " + up + " is not a folder";
      if (::access(up.c_str(), W_OK | X_OK) != 0)
        return "the data folder " + dir + " cannot be created: " + up + " is not writable";
      break;
    }
    return "the data folder " + dir + " cannot be created";
  }
  if (!S_ISDIR(st.st_mode)) return "the data folder " + dir + " is not a folder";
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return "the data folder " + dir + " is not writable";
  // The journal sits beside the database file while a write is under way.
  const std::pair<const char*, std::string> files[] = {{"the database file ", path},
                                                       {"the database journal ", path + "-journal"}};
  for (const auto& [what, file] : files) {
    // An absent file is no problem: the folder checks above cover its creation.
    if (::stat(file.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) return std::string(what) + file + " is a folder";
    if (::access(file.c_str(), R_OK | W_OK) != 0) return std::string(what) + file + " is not writable";
  }
  return {};
}

// The store is destroyed on return, so nothing may keep a reference to it past the open.
Result<Connection> open_database(const std::string& path) {
  auto store = make_secret_service_store();
  return open_database_with(path, *store);
}

}  // namespace qy
