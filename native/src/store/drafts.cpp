#include "app/commands.h"
#include "store/out_buffer.h"
#include "store/record_writer.h"
#include "store/sqlite.h"
#include "util/text.h"

namespace qy {

Result<JsonText> drafts_list(AppState& state) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  auto st = Statement::prepare(guard->db(),
                               "SELECT id, title, body, updated_at FROM offline_drafts ORDER BY updated_at DESC");
  if (!st) return fail(st.error());
  std::string& out = answer_buffer();
  out.push_back('[');
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    std::string_view cols[4];
    for (int i = 0; i < 4; ++i) {
      auto v = st->text(i);
      if (!v) return fail(v.error());
      cols[i] = *v;
    }
    reserve_more(out, cols[0].size() + cols[1].size() + cols[2].size() + cols[3].size() + 64);
    if (out.size() > 1) out.push_back(',');
    ObjectWriter(out).text("id", cols[0]).text("title", cols[1]).text("body", cols[2]).text("updated_at", cols[3]).close();
  }
  out.push_back(']');
  return take_answer(out);
}

Result<JsonText> drafts_save(AppState& state, DraftSaveInput input) {
  const std::string id = input.id && !input.id->empty() ? *input.id : new_uuid_v4();
  const std::string now = now_rfc3339();
  {
    auto guard = state.db.lock();
    if (!guard) return fail(guard.error());
    auto st = Statement::prepare(guard->db(),
                                 "INSERT INTO offline_drafts (id, title, body, updated_at) VALUES (?1, ?2, ?3, ?4) ON "
                                 "CONFLICT(id) DO UPDATE SET title = excluded.title, body = excluded.body, updated_at "
                                 "= excluded.updated_at");
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(id, input.title, input.body, now); !b) return fail(b.error());
    if (auto done = st->run(); !done) return fail(done.error());
  }
  std::string out;
  ObjectWriter(out).text("id", id).text("title", input.title).text("body", input.body).text("updated_at", now).close();
  return out;
}

Result<JsonText> drafts_delete(AppState& state, std::string id) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  auto st = Statement::prepare(guard->db(), "DELETE FROM offline_drafts WHERE id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind_text(1, id); !b) return fail(b.error());
  if (auto done = st->run(); !done) return fail(done.error());
  return JsonText("null");
}

Result<JsonText> prompt_cache_get(AppState& state, std::string promptHash) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  auto st = Statement::prepare(guard->db(), "SELECT content FROM cached_prompts WHERE prompt_hash = ?1 LIMIT 1");
  if (!st) return fail(st.error());
  if (auto b = st->bind_text(1, promptHash); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return JsonText("null");
  auto content = st->text(0);
  if (!content) return fail(content.error());
  std::string out;
  append_json_string(out, *content);
  return out;
}

Result<JsonText> prompt_cache_put(AppState& state, std::string promptHash, std::string content) {
  const std::string id = new_uuid_v4();
  const std::string now = now_rfc3339();
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  sqlite3* db = guard->db();
  // A failed delete is passed over: the insert below still stores the new content.
  if (auto del = Statement::prepare(db, "DELETE FROM cached_prompts WHERE prompt_hash = ?1")) {
    if (del->bind_text(1, promptHash)) (void)del->run();
  }
  auto st = Statement::prepare(db,
                               "INSERT INTO cached_prompts (id, prompt_hash, content, updated_at) VALUES (?1, ?2, ?3, ?4)");
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(id, promptHash, content, now); !b) return fail(b.error());
  if (auto done = st->run(); !done) return fail(done.error());
  return JsonText("null");
}

}  // namespace qy
