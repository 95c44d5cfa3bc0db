/*
 * Lists, adds, updates and removes the user's saved models, each tied to a row in providers. Add
 * and update follow one path: validate the input, take the lock, begin a transaction, check for
 * duplicates and for the provider, write, commit. A pair of provider and model may occur once; a
 * query checks this first, and the table's UNIQUE constraint backs it up. List and update build
 * their records from database rows with write_row, while add builds its record from the input.
 */
#include "store/commands.h"
#include "store/command_support.h"
#include "store/out_buffer.h"
#include "store/record_writer.h"
#include "store/sqlite.h"
#include "util/text.h"

namespace qy {

namespace {

constexpr const char* kDuplicateText = "This model is already in your list.";

// write_row reads these columns by position, 0 to 9, so a change of order here must be made there
// too.
constexpr const char* kSelectColumns =
    "SELECT id, provider_id, model_id, display_name, modality, reference_image, reference_audio, "
    "accepts_file_attachments, created_at, updated_at FROM saved_models";

// Compares exactly, so "Text" or " text" is refused. A new modality must be added to the test and
// to the message.
Result<void> validate_modality(const std::string& modality) {
  if (modality == "text" || modality == "image" || modality == "video" || modality == "audio_music") return {};
  return fail("Invalid modality '" + modality + "'. Use: text, image, video, audio_music.");
}

// SQLite words such a failure as "UNIQUE constraint failed: ...", so the search is for that
// upper-case word. Other errors pass through unchanged.
std::string map_unique_violation(std::string error) {
  if (error.find("UNIQUE") != std::string::npos) return kDuplicateText;
  return error;
}

// Appends the record of the current row of a kSelectColumns statement.
Result<void> write_row(const Statement& st, std::string& out) {
  // Every column is read before anything is appended, so a failed read leaves out as it was,
  // without half a record.
  std::string_view texts[5];
  for (int i = 0; i < 5; ++i) {
    auto v = st.text(i);
    if (!v) return fail(v.error());
    texts[i] = *v;
  }
  bool flags[3];
  for (int i = 0; i < 3; ++i) {
    auto v = st.integer(5 + i);
    if (!v) return fail(v.error());
    flags[i] = *v != 0;
  }
  auto created = st.text(8);
  if (!created) return fail(created.error());
  auto updated = st.text(9);
  if (!updated) return fail(updated.error());
  // 200 covers the fixed text: the keys, punctuation and three booleans written as false take 176
  // bytes. Escapes may need more, and the string then grows by itself.
  size_t room = created->size() + updated->size() + 200;
  for (auto t : texts) room += t.size();
  reserve_more(out, room);
  ObjectWriter(out)
      .text("id", texts[0])
      .text("providerId", texts[1])
      .text("modelId", texts[2])
      .text("displayName", texts[3])
      .text("modality", texts[4])
      .boolean("referenceImage", flags[0])
      .boolean("referenceAudio", flags[1])
      .boolean("acceptsFileAttachments", flags[2])
      .text("createdAt", *created)
      .text("updatedAt", *updated)
      .close();
  return {};
}

// Whether a statement with one text parameter finds a row.
Result<bool> exists(sqlite3* db, const char* sql, const std::string& param) {
  auto st = Statement::bound(db, sql, param);
  if (!st) return fail(st.error());
  return st->step();
}

}  // namespace

// NOCASE ignores the case of ASCII letters, so "alpha" comes before "Beta"; a plain byte order
// would put the capital first.
Result<JsonText> saved_models_list(AppState& state) {
  return list_locked(state, std::string(kSelectColumns) + " ORDER BY display_name COLLATE NOCASE", write_row);
}

Result<JsonText> saved_models_add(AppState& state, SavedModelAddInput input) {
  if (auto ok = validate_modality(input.modality); !ok) return fail(ok.error());
  if (is_blank(input.providerId) || is_blank(input.modelId)) return fail("Provider and model are required.");
  const std::string id = new_uuid_v4();
  const std::string now = now_rfc3339();

  // Declared before the transaction, so it is destroyed after it: the lock is still held while an
  // unfinished transaction ends on an early return.
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  sqlite3* db = guard->db();
  // The checks and the write they guard in one transaction: another process cannot slip in between.
  auto tx = Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto dup = count_rows(db, "SELECT COUNT(*) FROM saved_models WHERE provider_id = ?1 AND model_id = ?2",
                        input.providerId, input.modelId);
  if (!dup) return fail(dup.error());
  if (*dup > 0) return fail(kDuplicateText);
  // Checked here to give a clear message; the foreign key alone would refuse the insert with
  // SQLite's own text.
  auto provider = exists(db, "SELECT id FROM providers WHERE id = ?1", input.providerId);
  if (!provider) return fail(provider.error());
  if (!*provider) return fail("Provider not found.");

  auto insert = execute(db,
                        "INSERT INTO saved_models (id, provider_id, model_id, display_name, modality, reference_image, "
                        "reference_audio, accepts_file_attachments, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                        "?6, ?7, ?8, ?9, ?10)",
                        id, input.providerId, input.modelId, input.displayName, input.modality, input.referenceImage,
                        input.referenceAudio, input.acceptsFileAttachments, now, now);
  // The count above normally catches a duplicate; if the constraint still reports one, the caller
  // gets the same sentence.
  if (!insert) return fail(map_unique_violation(insert.error()));
  if (auto done = tx->commit(); !done) return fail(done.error());

  // The record is new and both its times are now, so the input and the generated values hold
  // everything and no read back is needed.
  std::string out;
  ObjectWriter(out)
      .text("id", id)
      .text("providerId", input.providerId)
      .text("modelId", input.modelId)
      .text("displayName", input.displayName)
      .text("modality", input.modality)
      .boolean("referenceImage", input.referenceImage)
      .boolean("referenceAudio", input.referenceAudio)
      .boolean("acceptsFileAttachments", input.acceptsFileAttachments)
      .text("createdAt", now)
      .text("updatedAt", now)
      .close();
  return out;
}

Result<JsonText> saved_models_update(AppState& state, SavedModelUpdateInput input) {
  if (auto ok = validate_modality(input.modality); !ok) return fail(ok.error());
  if (is_blank(input.id) || is_blank(input.providerId) || is_blank(input.modelId))
    return fail("Saved entry id, provider, and model are required.");

  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  sqlite3* db = guard->db();
  auto tx = Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto entry = exists(db, "SELECT id FROM saved_models WHERE id = ?1", input.id);
  if (!entry) return fail(entry.error());
  if (!*entry) return fail("Model entry not found.");
  // The entry itself is left out of the count. Renaming entry A, which holds (p1, m1), counts 0
  // and goes through; moving entry B to (p1, m1) counts A and is refused.
  auto dup = count_rows(db, "SELECT COUNT(*) FROM saved_models WHERE provider_id = ?1 AND model_id = ?2 AND id != ?3",
                        input.providerId, input.modelId, input.id);
  if (!dup) return fail(dup.error());
  if (*dup > 0) return fail(kDuplicateText);
  auto provider = exists(db, "SELECT id FROM providers WHERE id = ?1", input.providerId);
  if (!provider) return fail(provider.error());
  if (!*provider) return fail("Provider not found.");

  const std::string now = now_rfc3339();
  auto update = execute(db,
                        "UPDATE saved_models SET provider_id = ?1, model_id = ?2, display_name = ?3, modality = ?4, "
                        "reference_image = ?5, reference_audio = ?6, accepts_file_attachments = ?7, updated_at = ?8 "
                        "WHERE id = ?9",
                        input.providerId, input.modelId, input.displayName, input.modality, input.referenceImage,
                        input.referenceAudio, input.acceptsFileAttachments, now, input.id);
  if (!update) return fail(map_unique_violation(update.error()));

  // created_at is not part of the input or the UPDATE, so the record is read from the row. Reading
  // inside the transaction means that no other writer can change the row before the answer is
  // built.
  auto st = Statement::bound(db, std::string(kSelectColumns) + " WHERE id = ?1", input.id);
  if (!st) return fail(st.error());
  if (auto row = st->step_row(); !row) return fail(row.error());
  // write_row copies the row's text into out, so the answer outlives the reset of the statement
  // below.
  std::string out;
  if (auto ok = write_row(*st, out); !ok) return fail(ok.error());
  sqlite3_reset(st->get());  // the read ends before the commit
  if (auto done = tx->commit(); !done) return fail(done.error());
  return out;
}

// Takes the saved entry's own id, not the provider's model id; the provider's row is not touched.
Result<JsonText> saved_models_remove(AppState& state, std::string id) {
  return execute_locked(state, "DELETE FROM saved_models WHERE id = ?1", id);
}

void register_saved_model_rows(CommandRegistry& r) {
  r.sync("saved_models_list", saved_models_list, arg::state);
  r.sync("saved_models_add", saved_models_add, arg::state, arg::record(decode_saved_model_add_input));
  r.sync("saved_models_update", saved_models_update, arg::state, arg::record(decode_saved_model_update_input));
  r.sync("saved_models_remove", saved_models_remove, arg::state, arg::text("id"));
}

}  // namespace qy
