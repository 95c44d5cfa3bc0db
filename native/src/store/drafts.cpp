/*
 * Keeps offline drafts and cached prompts in SQLite and answers each command with JSON text.
 * Listing, saving and deleting drafts go through the shared helpers that take the database lock,
 * while the prompt cache commands hold the guard themselves. The rows registered at the end tie
 * each body to its argument adapters.
 */
#include "store/commands.h"
#include "store/command_support.h"
#include "store/out_buffer.h"
#include "store/record_writer.h"
#include "store/sqlite.h"
#include "util/text.h"

namespace qy {

Result<JsonText> drafts_list(AppState& state) {
  return list_locked(state, "SELECT id, title, body, updated_at FROM offline_drafts ORDER BY updated_at DESC",
                     [](const Statement& st, std::string& out) -> Result<void> {
                       // Views into the current row, written out before the next step, which would
                       // invalidate SQLite's column text.
                       std::string_view cols[4];
                       // Keys, quotes and punctuation take 46 characters, so 64 covers them.
                       // Fields of 36, 5, 100 and 20 bytes ask for 225; escapes may need more, and
                       // the string then grows as usual.
                       size_t room = 64;
                       for (int i = 0; i < 4; ++i) {
                         auto v = st.text(i);
                         if (!v) return fail(v.error());
                         cols[i] = *v;
                         room += v->size();
                       }
                       reserve_more(out, room);
                       ObjectWriter(out)
                           .text("id", cols[0])
                           .text("title", cols[1])
                           .text("body", cols[2])
                           .text("updated_at", cols[3])
                           .close();
                       return {};
                     });
}

Result<JsonText> drafts_save(AppState& state, DraftSaveInput input) {
  // A missing or empty id means a new draft. A given id overwrites the draft that has it, or
  // creates one under that id.
  const std::string id = input.id && !input.id->empty() ? *input.id : new_uuid_v4();
  // Taken once, so the stored time and the answered one are the same.
  const std::string now = now_rfc3339();
  auto saved = execute_locked(state,
                              "INSERT INTO offline_drafts (id, title, body, updated_at) VALUES (?1, ?2, ?3, ?4) ON "
                              "CONFLICT(id) DO UPDATE SET title = excluded.title, body = excluded.body, updated_at = "
                              "excluded.updated_at",
                              id, input.title, input.body, now);
  if (!saved) return fail(saved.error());
  // The answer is built from the values just written, without reading the row back, after the
  // helper has released the lock.
  std::string out;
  ObjectWriter(out).text("id", id).text("title", input.title).text("body", input.body).text("updated_at", now).close();
  return out;
}

Result<JsonText> drafts_delete(AppState& state, std::string id) {
  return execute_locked(state, "DELETE FROM offline_drafts WHERE id = ?1", id);
}

Result<JsonText> prompt_cache_get(AppState& state, std::string promptHash) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  auto st = Statement::bound(guard->db(), "SELECT content FROM cached_prompts WHERE prompt_hash = ?1 LIMIT 1", promptHash);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  // A miss answers null, while a stored empty prompt answers "", so the page can tell them apart.
  if (!*row) return JsonText("null");
  auto content = st->text(0);
  if (!content) return fail(content.error());
  std::string out;
  append_json_string(out, *content);
  return out;
}

Result<JsonText> prompt_cache_put(AppState& state, std::string promptHash, std::string content) {
  // The id and time are made before the lock is taken, which keeps the time under it short.
  const std::string id = new_uuid_v4();
  const std::string now = now_rfc3339();
  // One guard spans the delete and the insert, so no other lock holder sees the hash between them.
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  sqlite3* db = guard->db();
  // A failed delete is passed over: the insert below still stores the new content.
  (void)execute(db, "DELETE FROM cached_prompts WHERE prompt_hash = ?1", promptHash);
  auto done = execute(db, "INSERT INTO cached_prompts (id, prompt_hash, content, updated_at) VALUES (?1, ?2, ?3, ?4)",
                      id, promptHash, content, now);
  if (!done) return fail(done.error());
  return JsonText("null");
}

// Adapters follow the order of each body's parameters. In prompt_cache_put a bad promptHash is
// therefore reported before a bad content.
void register_draft_rows(CommandRegistry& r) {
  r.sync("drafts_list", drafts_list, arg::state);
  r.sync("drafts_save", drafts_save, arg::state, arg::record(decode_draft_save_input));
  r.sync("drafts_delete", drafts_delete, arg::state, arg::text("id"));
  r.sync("prompt_cache_get", prompt_cache_get, arg::state, arg::text("promptHash"));
  r.sync("prompt_cache_put", prompt_cache_put, arg::state, arg::text("promptHash"), arg::text("content"));
}

}  // namespace qy
