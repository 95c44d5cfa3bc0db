// Small shapes that several storage commands share. Threads: as the commands (main thread).
#pragma once
#include "store/app_state.h"
#include "store/out_buffer.h"
#include "store/sqlite.h"

namespace qy {

// Takes the database lock and runs one statement with its parameters; the answer null (a delete by
// id answers null whether or not a row matched).
template <class... Ts>
Result<JsonText> execute_locked(AppState& state, std::string_view sql, const Ts&... params) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  if (auto done = execute(guard->db(), sql, params...); !done) return fail(done.error());
  return JsonText("null");
}

// Takes the database lock, runs a query and answers the JSON array of one record per row, written by
// `write_row(statement, out)`. A failure on any row fails the whole list. With `count_sql` (the query's
// row count), the answer's room is sized once from the first row, for lists of large rows.
template <class WriteRow>
Result<JsonText> list_locked(AppState& state, std::string_view sql, WriteRow write_row,
                             std::string_view count_sql = {}) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  int64_t expected_rows = 0;
  if (!count_sql.empty()) {
    auto count = Statement::prepare(guard->db(), count_sql);
    if (count && count->step().value_or(false)) expected_rows = count->integer(0).value_or(0);
  }
  auto st = Statement::prepare(guard->db(), sql);
  if (!st) return fail(st.error());
  std::string& out = answer_buffer();
  out.push_back('[');
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (out.size() > 1) out.push_back(',');
    if (Result<void> ok = write_row(*st, out); !ok) return fail(ok.error());
    if (expected_rows > 1) {
      reserve_total(out, out.size() * static_cast<size_t>(expected_rows) / 16 * 17 + 4096);
      expected_rows = 0;
    }
  }
  out.push_back(']');
  return take_answer(out);
}

}  // namespace qy
