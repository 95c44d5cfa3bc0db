/*
 * Stores scenarios and one recent session as JSON text in SQLite and gives them back as JSON.
 * Saving writes the compact form, which lets reading copy the studio state straight into the
 * answer; other stored text is parsed and written anew. The readers differ on bad data: the
 * scenario list puts null or {} in place of unreadable JSON so the other records still arrive,
 * while recent_session_load returns the error.
 */
#include "store/commands.h"
#include "store/command_support.h"
#include "store/fast_json.h"
#include "store/out_buffer.h"
#include "store/record_writer.h"
#include "store/sqlite.h"
#include "util/json_util.h"
#include "util/text.h"

namespace qy {

namespace {

// Stored JSON as the compact writer would give it back: verbatim when it is already in that form (what
// scenarios_save stores), else parsed and written again. The reader's error when it is not JSON.
Result<void> append_stored_json(std::string& out, std::string_view stored) {
  if (is_canonical_json(stored)) {
    out += stored;
    return {};
  }
  // Nothing has been appended when this fails, so a caller may still write a substitute value in
  // the same place.
  auto value = parse_json(stored);
  if (!value) return fail(value.error());
  out += to_json_text(*value);
  return {};
}

// A stored tag list: the array of strings, or null when the text is anything else.
void append_stored_tags(std::string& out, std::optional<std::string_view> stored) {
  if (!stored) {
    out += "null";
    return;
  }
  auto value = parse_json(*stored);
  if (!value || !value->is_array()) {
    out += "null";
    return;
  }
  // All tags are checked before any is written: for ["a",1] the answer is null, not a list cut
  // short.
  for (const auto& tag : *value) {
    if (!tag.is_string()) {
      out += "null";
      return;
    }
  }
  out += to_json_text(*value);
}

// No tags give "[]", which stays distinct from the null of a scenario saved without a tag list.
std::string tags_text(const std::vector<std::string>& tags) {
  std::string out = "[";
  for (const auto& tag : tags) {
    if (out.size() > 1) out.push_back(',');
    append_json_string(out, tag);
  }
  out.push_back(']');
  return out;
}

// Appends the record of the current row of the scenario list.
Result<void> write_scenario(const Statement& st, std::string& out) {
  auto id = st.text(0);
  if (!id) return fail(id.error());
  auto name = st.text(1);
  if (!name) return fail(name.error());
  auto description = st.optional_text(2);
  if (!description) return fail(description.error());
  auto tags = st.optional_text(3);
  if (!tags) return fail(tags.error());
  // The fast path's own scan checks the studio state's UTF-8; only text it refuses is examined again.
  if (sqlite3_column_type(st.get(), 4) != SQLITE_TEXT) return fail(invalid_column_type_text(st.get(), 4));
  // The type is read before this call, since a conversion by SQLite could make it meaningless, and
  // the byte count after it, so that it belongs to the text returned.
  auto* studio_ptr = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 4));
  std::string_view studio(studio_ptr ? studio_ptr : "", static_cast<size_t>(sqlite3_column_bytes(st.get(), 4)));
  const bool canonical = is_canonical_json(studio);
  if (!canonical) {
    if (auto checked = st.text(4); !checked) return fail(checked.error());
  }
  auto created = st.text(5);
  if (!created) return fail(created.error());
  auto updated = st.text(6);
  if (!updated) return fail(updated.error());

  // 128 covers the fixed text, at most 107 bytes with description and tags both null. Growing once
  // here avoids repeated copies of a large studio state.
  reserve_more(out, id->size() + name->size() + studio.size() + created->size() + updated->size() +
                        (*description ? (*description)->size() : 0) + (*tags ? (*tags)->size() : 0) + 128);
  // record appends to the same out as the direct writes below. After each key() exactly one JSON
  // value must be appended before the next member, or the text is no longer valid JSON.
  ObjectWriter record(out);
  record.text("scenario_id", *id).text("name", *name).optional_text("description", *description);
  record.key("tags");
  append_stored_tags(out, *tags);
  record.key("studio_state");
  // Reuses the scan made above, so large text is not scanned twice. If the other form cannot be
  // parsed, nothing was appended and {} becomes the value.
  if (canonical) {
    out += studio;
  } else if (!append_stored_json(out, studio)) {
    out += "{}";
  }
  record.text("created_at", *created).text("updated_at", *updated).close();
  return {};
}

}  // namespace

// updated_at is text, so newest first depends on the times sharing one format, as those from
// now_rfc3339 do.
Result<JsonText> scenarios_list(AppState& state) {
  return list_locked(
      state,
      "SELECT id, name, description, tags, studio_state, created_at, updated_at FROM scenarios ORDER BY updated_at DESC",
      write_scenario, "SELECT COUNT(*) FROM scenarios");
}

Result<JsonText> scenarios_save(AppState& state, ScenarioSaveInput input) {
  const std::string id = input.scenarioId && !input.scenarioId->empty() ? *input.scenarioId : new_uuid_v4();
  const std::string now = now_rfc3339();
  std::optional<std::string> tags;
  if (input.tags) tags = tags_text(*input.tags);
  // The JSON texts are made before the lock is taken, so it is held only for the database work.
  const std::string studio = to_json_text(input.studioState);

  std::string created;
  {
    auto guard = state.db.lock();
    if (!guard) return fail(guard.error());
    sqlite3* db = guard->db();
    // On a known id this replaces the name, description, tags and studio state together; nothing
    // is merged with the old values. created_at is not in the SET list and keeps its first value,
    // which is why it is read back below.
    auto upsert = execute(db,
                          "INSERT INTO scenarios (id, name, description, tags, studio_state, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                          "description = excluded.description, tags = excluded.tags, studio_state = "
                          "excluded.studio_state, updated_at = excluded.updated_at",
                          id, input.name, input.description, tags, studio, now, now);
    if (!upsert) return fail(upsert.error());
    auto value = query_text(db, "SELECT created_at FROM scenarios WHERE id = ?1", id);
    if (!value) return fail(value.error());
    created = std::move(*value);
  }

  std::string out;
  // tags and studio_state are JSON already and go in raw; text() would quote and escape them a
  // second time.
  ObjectWriter(out)
      .text("scenario_id", id)
      .text("name", input.name)
      .optional_text("description", view_of(input.description))
      .raw("tags", tags ? std::string_view(*tags) : std::string_view("null"))
      .raw("studio_state", studio)
      .text("created_at", created)
      .text("updated_at", now)
      .close();
  return out;
}

Result<JsonText> scenarios_delete(AppState& state, std::string scenarioId) {
  // The media files saved with the scenario stay in the output folder.
  return execute_locked(state, "DELETE FROM scenarios WHERE id = ?1", scenarioId);
}

Result<JsonText> recent_session_load(AppState& state) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  auto st = Statement::prepare(guard->db(), "SELECT payload FROM recent_sessions WHERE id = 1");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  // No session saved yet is a normal answer, the JSON value null, and not an error.
  if (!*row) return JsonText("null");
  auto payload = st->text(0);
  if (!payload) return fail(payload.error());
  std::string out;
  if (auto ok = append_stored_json(out, *payload); !ok) return fail(ok.error());
  return out;
}

Result<JsonText> recent_session_save(AppState& state, json payload) {
  const std::string now = now_rfc3339();
  const std::string text = to_json_text(payload);
  // The id is always 1, so the first save inserts the row and each later one overwrites it; no
  // earlier sessions are kept.
  return execute_locked(state,
                        "INSERT INTO recent_sessions (id, payload, updated_at) VALUES (1, ?1, ?2) ON CONFLICT(id) DO "
                        "UPDATE SET payload = excluded.payload, updated_at = excluded.updated_at",
                        text, now);
}

// The args of each row stand in the order of the function's parameters after the command name.
void register_scenario_rows(CommandRegistry& r) {
  r.sync("scenarios_list", scenarios_list, arg::state);
  r.sync("scenarios_save", scenarios_save, arg::state, arg::record(decode_scenario_save_input));
  r.sync("scenarios_delete", scenarios_delete, arg::state, arg::text("scenarioId"));
  r.sync("recent_session_load", recent_session_load, arg::state);
  r.sync("recent_session_save", recent_session_save, arg::state, arg::value("payload"));
}

}  // namespace qy
