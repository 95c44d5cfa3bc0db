// Thin RAII over sqlite3 statements with the error texts the page receives. On a connection that keeps
// its prepared statements (`keep_prepared_statements`), a statement is prepared once per SQL text and
// reset for reuse at the end of each use; elsewhere it is prepared for its call and finalized at its end.
// Threads: whoever holds the database lock (or the setup step before AppState exists).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "util/result.h"

namespace qy {

inline constexpr const char* kNoRowsText = "Query returned no rows";

// The engine's message for the failed call, or a fixed description of its result code.
std::string db_error_text(sqlite3* db, int rc);

// "Invalid column type Blob at index: 1, name: name"
std::string invalid_column_type_text(sqlite3_stmt* st, int col);

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  // Prepared with the parameters bound to ?1, ?2, ... (they must outlive the statement's steps).
  template <class... Ts>
  static Result<Statement> bound(sqlite3* db, std::string_view sql, const Ts&... params) {
    auto st = prepare(db, sql);
    if (!st) return st;
    if (auto b = st->bind_all(params...); !b) return fail(b.error());
    return st;
  }

  Statement(Statement&& o) noexcept
      : db_(o.db_), st_(std::exchange(o.st_, nullptr)), slot_(std::exchange(o.slot_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1". Texts are bound without a copy: they must outlive the step.
  Result<void> bind_text(int index, std::string_view text);
  Result<void> bind_optional_text(int index, const std::optional<std::string>& text);
  Result<void> bind_int(int index, int64_t value);

  // Binds the values to ?1, ?2, ... in order: texts, optional texts (NULL when absent) and flags (1 or 0).
  template <class... Ts>
  Result<void> bind_all(const Ts&... values) {
    Result<void> result;
    int index = 0;
    ((result = result ? bind_one(++index, values) : result), ...);
    return result;
  }

  // True with a row, false when done; else the database error text.
  Result<bool> step();
  // Steps once to the row the statement must find: "Query returned no rows" without one.
  Result<void> step_row();
  // Steps to the end; the number of rows the statement changed.
  Result<int> run();

  // Column readers, numbered from 0. A value of another storage class gives the invalid-column-type text;
  // text that is not UTF-8 gives the conversion-error text. Views stay valid until the next step.
  Result<std::string_view> text(int col) const;
  Result<std::optional<std::string_view>> optional_text(int col) const;
  Result<int64_t> integer(int col) const;

  sqlite3_stmt* get() const { return st_; }

 private:
  Result<void> bind_one(int index, std::string_view text) { return bind_text(index, text); }
  Result<void> bind_one(int index, const std::string& text) { return bind_text(index, text); }
  Result<void> bind_one(int index, const char* text) { return bind_text(index, text); }
  Result<void> bind_one(int index, const std::optional<std::string>& text) { return bind_optional_text(index, text); }
  Result<void> bind_one(int index, bool flag) { return bind_int(index, flag ? 1 : 0); }

  Statement(sqlite3* db, sqlite3_stmt* st, sqlite3_stmt** slot = nullptr) : db_(db), st_(st), slot_(slot) {}
  sqlite3* db_;
  sqlite3_stmt* st_;
  sqlite3_stmt** slot_;  // where a kept statement goes back to after its use
};

// Prepared statements of `db` are kept and reused from now on, until `drop_prepared_statements`, which
// must run before the connection is closed. Only for connections that one thread at a time uses.
void keep_prepared_statements(sqlite3* db);
void drop_prepared_statements(sqlite3* db);

// Runs one statement without parameters to its end.
Result<void> exec_sql(sqlite3* db, std::string_view sql);

// Runs one statement with its parameters to its end; the number of rows it changed.
template <class... Ts>
Result<int> execute(sqlite3* db, std::string_view sql, const Ts&... params) {
  auto st = Statement::bound(db, sql, params...);
  if (!st) return fail(st.error());
  return st->run();
}

// The first column, as text, of the row a statement must find; "Query returned no rows" without one.
template <class... Ts>
Result<std::string> query_text(sqlite3* db, std::string_view sql, const Ts&... params) {
  auto st = Statement::bound(db, sql, params...);
  if (!st) return fail(st.error());
  if (auto row = st->step_row(); !row) return fail(row.error());
  auto text = st->text(0);
  if (!text) return fail(text.error());
  return std::string(*text);
}

// The integer of a "SELECT COUNT(*) ..." with the given parameters.
template <class... Ts>
Result<int64_t> count_rows(sqlite3* db, std::string_view sql, const Ts&... params) {
  auto st = Statement::bound(db, sql, params...);
  if (!st) return fail(st.error());
  if (auto row = st->step_row(); !row) return fail(row.error());
  return st->integer(0);
}

// Rolls back unless committed. BEGIN IMMEDIATE: the write lock is taken at the start, so a check and the
// write it guards see the same data, and a busy database waits instead of failing half-way.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db);
  Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// A read-only transaction: several reads under one file lock of the engine, and one view of the data.
// A failed BEGIN leaves the reads to run on their own, as they would without it.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(exec_sql(db, "BEGIN") ? db : nullptr) {}
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    if (db_) (void)exec_sql(db_, "COMMIT");
  }

 private:
  sqlite3* db_;
};

}  // namespace qy
