/*
 * Prepares, steps and reads sqlite3 statements and turns engine failures into error texts.
 * Statement::prepare looks for a cache under the connection: if a kept statement is idle it is
 * lent out, and the Statement's destructor resets it and puts it back. A connection without a
 * cache gets a statement that is finalized after its use. exec_sql takes the same path, and
 * Transaction issues BEGIN and COMMIT through it. The mutex guards the map of caches but not what
 * a cache holds, so one thread at a time may use a connection.
 */
#include "store/sqlite.h"

#include <climits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "store/fast_json.h"
#include "util/text.h"

namespace qy {

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

}  // namespace

std::string db_error_text(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // sqlite3_errmsg falls back to the code's own description when the call left no message.
  if (msg && *msg) return msg;
  return sqlite3_errstr(rc);
}

std::string invalid_column_type_text(sqlite3_stmt* st, int col) {
  const char* name = sqlite3_column_name(st, col);
  return std::string("Invalid column type ") + storage_class_name(sqlite3_column_type(st, col)) +
         " at index: " + std::to_string(col) + ", name: " + (name ? name : "");
}

namespace {

// The kept statements of one connection by SQL text; a slot is empty while its statement is in use.
struct SqlHash {
  using is_transparent = void;
  // Hashes a view just as the stored string of the same characters, so a lookup by string_view
  // builds no temporary std::string.
  size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};
struct StatementCache {
  static constexpr size_t kMaxStatements = 128;  // SQL texts are constants; this only bounds a mistake
  // Statements hold pointers to the mapped values while other texts are added; unordered_map keeps
  // its elements in place when it rehashes, so those pointers stay good.
  std::unordered_map<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> idle;
};

std::mutex caches_mutex;
std::unordered_map<sqlite3*, std::unique_ptr<StatementCache>> caches;

// Null when the connection keeps no statements. The result is used after the lock is released: the
// cache sits behind a unique_ptr, so changes for other connections do not move it.
StatementCache* cache_of(sqlite3* db) {
  std::lock_guard lock(caches_mutex);
  auto it = caches.find(db);
  return it == caches.end() ? nullptr : it->second.get();
}

Result<sqlite3_stmt*> prepare_raw(sqlite3* db, std::string_view sql, unsigned flags) {
  // sqlite3_prepare_v3 takes the length as an int, so a larger size would not survive the cast
  // below.
  if (sql.size() > INT_MAX) return fail("string or blob too big");
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &st, nullptr);
  if (rc != SQLITE_OK) {
    std::string err = db_error_text(db, rc);
    if (st) sqlite3_finalize(st);
    return fail(std::move(err));
  }
  return st;
}

}  // namespace

void keep_prepared_statements(sqlite3* db) {
  std::lock_guard lock(caches_mutex);
  // A second call for the same connection leaves the existing cache and its statements as they
  // are.
  caches.try_emplace(db, std::make_unique<StatementCache>());
}

void drop_prepared_statements(sqlite3* db) {
  // Moved out under the lock and emptied after it, so finalizing does not hold up other
  // connections. sqlite3_close refuses a connection that still has unfinalized statements.
  std::unique_ptr<StatementCache> cache;
  {
    std::lock_guard lock(caches_mutex);
    auto it = caches.find(db);
    if (it == caches.end()) return;
    cache = std::move(it->second);
    caches.erase(it);
  }
  for (auto& [sql, st] : cache->idle)
    if (st) sqlite3_finalize(st);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  StatementCache* cache = cache_of(db);
  if (cache) {
    auto it = cache->idle.find(sql);
    // The exchange leaves null in the slot, which marks it as lent. A nested prepare of the same
    // text then fails both tests and gets a statement of its own.
    if (it != cache->idle.end() && it->second) return Statement(db, std::exchange(it->second, nullptr), &it->second);
    // Lent slots count too: with 128 texts known, the 129th is prepared anew for each use. The
    // slot is added after the prepare succeeds, so SQL that fails takes no place.
    if (it == cache->idle.end() && cache->idle.size() < StatementCache::kMaxStatements) {
      auto st = prepare_raw(db, sql, SQLITE_PREPARE_PERSISTENT);
      if (!st) return fail(st.error());
      auto slot = cache->idle.emplace(std::string(sql), nullptr).first;
      return Statement(db, *st, &slot->second);
    }
  }
  // Not kept (or the kept one is in use by an outer statement of the same text).
  auto st = prepare_raw(db, sql, 0);
  if (!st) return fail(st.error());
  return Statement(db, *st);
}

Statement::~Statement() {
  // Null after a move, or when the SQL held no statement: sqlite reports success with a null
  // pointer for blank text.
  if (!st_) return;
  if (slot_) {
    // The reset ends a statement left part-way through its rows, which would otherwise hold its
    // read open. Clearing the bindings drops pointers to caller texts that may soon be gone.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    *slot_ = st_;
  } else {
    sqlite3_finalize(st_);
  }
}

Result<void> Statement::bind_text(int index, std::string_view text) {
  // A view whose data() is null, such as a default-constructed one, is bound as NULL and not as
  // empty text.
  int rc = sqlite3_bind_text64(st_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(db_error_text(db_, rc));
  return {};
}

Result<void> Statement::bind_optional_text(int index, const std::optional<std::string>& text) {
  if (text) return bind_text(index, *text);
  int rc = sqlite3_bind_null(st_, index);
  if (rc != SQLITE_OK) return fail(db_error_text(db_, rc));
  return {};
}

Result<void> Statement::bind_int(int index, int64_t value) {
  int rc = sqlite3_bind_int64(st_, index, value);
  if (rc != SQLITE_OK) return fail(db_error_text(db_, rc));
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_error_text(db_, rc));
}

Result<void> Statement::step_row() {
  auto row = step();
  if (!row) return fail(row.error());
  if (!*row) return fail(kNoRowsText);
  return {};
}

Result<int> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) break;
  }
  // sqlite3_changes reports the connection's latest INSERT, UPDATE or DELETE, so after another
  // kind of statement the count is an older one; exec_sql ignores it.
  return sqlite3_changes(db_);
}

Result<std::string_view> Statement::text(int col) const {
  // Checked first because sqlite3_column_text would quietly convert a number to text.
  if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return fail(invalid_column_type_text(st_, col));
  const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  std::string_view v(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st_, col)));
  if (!utf8_valid(v)) {
    return fail("Conversion error from type Text at index: " + std::to_string(col) + ", " +
                utf8_error(v).value_or("invalid utf-8"));
  }
  return v;
}

Result<std::optional<std::string_view>> Statement::optional_text(int col) const {
  if (sqlite3_column_type(st_, col) == SQLITE_NULL) return std::optional<std::string_view>();
  auto v = text(col);
  if (!v) return fail(v.error());
  return std::optional<std::string_view>(*v);
}

Result<int64_t> Statement::integer(int col) const {
  if (sqlite3_column_type(st_, col) != SQLITE_INTEGER) return fail(invalid_column_type_text(st_, col));
  return static_cast<int64_t>(sqlite3_column_int64(st_, col));
}

Result<void> exec_sql(sqlite3* db, std::string_view sql) {
  auto st = Statement::prepare(db, sql);
  if (!st) return fail(st.error());
  auto done = st->run();
  if (!done) return fail(done.error());
  return {};
}

Result<Transaction> Transaction::begin(sqlite3* db) {
  auto ok = exec_sql(db, "BEGIN IMMEDIATE");
  if (!ok) return fail(ok.error());
  return Transaction(db);
}

Transaction::~Transaction() {
  // Skipped after a commit or a move. The result is ignored, as the engine may have rolled back by
  // itself after an error.
  if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
  auto ok = exec_sql(db_, "COMMIT");
  if (!ok) return fail(ok.error());
  // Cleared only once COMMIT has succeeded; after a failed one the destructor still rolls back.
  db_ = nullptr;
  return {};
}

}  // namespace qy
