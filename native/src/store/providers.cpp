/*
 * Lists, saves and removes the rows of the providers table and answers with JSON records. The API
 * key itself does not go into a record, only has_api_key. providers_upsert writes the row first
 * and the key second, because the key is stored by an UPDATE that needs the row, then reads back
 * what the input cannot tell it. Database work happens under the lock of state.db.
 */
#include "store/commands.h"
#include "store/data_dir.h"
#include "store/command_support.h"
#include "store/keys.h"
#include "store/out_buffer.h"
#include "store/provider_kinds.h"
#include "store/record_writer.h"
#include "store/sqlite.h"
#include "util/text.h"

namespace qy {

namespace {

void write_provider(std::string& out, std::string_view id, std::string_view name, std::string_view kind,
                    bool has_key, std::string_view created_at, std::string_view updated_at) {
  ObjectWriter(out)
      .text("id", id)
      .text("name", name)
      .text("provider_kind", kind)
      .boolean("has_api_key", has_key)
      .text("created_at", created_at)
      .text("updated_at", updated_at)
      .close();
}

}  // namespace

Result<JsonText> providers_list(AppState& state) {
  return list_locked(state,
                     "SELECT id, name, provider_kind, created_at, updated_at, CASE WHEN api_key_encrypted IS NOT NULL "
                     "AND LENGTH(TRIM(api_key_encrypted)) > 0 THEN 1 ELSE 0 END FROM providers ORDER BY name",
                     [](const Statement& st, std::string& out) -> Result<void> {
                       std::string_view texts[5];
                       // 96 covers the record's fixed text: keys, punctuation and the longer
                       // boolean take 90 bytes, plus a separator. Escapes can lengthen a value,
                       // and the string then grows by itself.
                       size_t room = 96;
                       for (int i = 0; i < 5; ++i) {
                         auto v = st.text(i);
                         if (!v) return fail(v.error());
                         texts[i] = *v;
                         room += v->size();
                       }
                       auto has_key = st.integer(5);
                       if (!has_key) return fail(has_key.error());
                       reserve_more(out, room);
                       write_provider(out, texts[0], texts[1], texts[2], *has_key != 0, texts[3], texts[4]);
                       return {};
                     });
}

Result<JsonText> providers_upsert(AppState& state, ProviderUpsertInput input) {
  if (auto kind = normalize_provider_kind(input.providerKind); !kind) return fail(kind.error());
  // A missing or empty id means a new provider; a given id updates that row, or creates it if
  // absent.
  const std::string id = input.id && !input.id->empty() ? *input.id : new_uuid_v4();
  const std::string now = now_rfc3339();
  // Fetched before the lock, so a failure here returns with nothing written.
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());

  {
    auto guard = state.db.lock();
    if (!guard) return fail(guard.error());
    sqlite3* db = guard->db();
    // DO UPDATE keeps the existing row, and with it created_at and the stored key. INSERT OR
    // REPLACE would delete the row first, losing both and cascading into saved_models.
    auto upsert = execute(db,
                          "INSERT INTO providers (id, name, provider_kind, created_at, updated_at) VALUES (?1, ?2, ?3, "
                          "?4, ?5) ON CONFLICT(id) DO UPDATE SET name = excluded.name, provider_kind = "
                          "excluded.provider_kind, updated_at = excluded.updated_at",
                          id, input.name, input.providerKind, now, now);
    if (!upsert) return fail(upsert.error());

    // Clearing wins over a key sent in the same call. A key that is not blank is trimmed and
    // encrypted; a blank or absent one leaves the stored key alone, so a provider can be renamed
    // without sending its key again.
    if (input.clearApiKey.value_or(false)) {
      auto clear = execute(db, "UPDATE providers SET api_key_encrypted = NULL WHERE id = ?1", id);
      if (!clear) return fail(clear.error());
    } else if (input.apiKey && !is_blank(*input.apiKey)) {
      auto stored = encrypt_api_key(std::string(trim_ws(*input.apiKey)), *dir);
      if (!stored) return fail(stored.error());
      auto set = execute(db, "UPDATE providers SET api_key_encrypted = ?1 WHERE id = ?2", *stored, id);
      if (!set) return fail(set.error());
    }
  }

  // Read back from the database, since a call without a key may concern a provider that already
  // has one.
  bool has_key = false;
  {
    auto guard = state.db.lock();
    if (!guard) return fail(guard.error());
    auto key = load_provider_api_key(guard->db(), id);
    if (!key) return fail(key.error());
    has_key = key->has_value();
  }

  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  // created_at may date from an earlier save, so it is read from the row and not taken from now.
  auto st = Statement::bound(guard->db(), "SELECT created_at, updated_at FROM providers WHERE id = ?1", id);
  if (!st) return fail(st.error());
  if (auto row = st->step_row(); !row) return fail(row.error());
  auto created = st->text(0);
  if (!created) return fail(created.error());
  auto updated = st->text(1);
  if (!updated) return fail(updated.error());
  std::string out;
  write_provider(out, id, input.name, input.providerKind, has_key, *created, *updated);
  return out;
}

// The cascade needs foreign_keys on for the connection, as open_database_with sets it.
Result<JsonText> providers_remove(AppState& state, std::string id) {
  // The foreign key of saved_models takes the provider's saved models with it.
  return execute_locked(state, "DELETE FROM providers WHERE id = ?1", id);
}

void register_provider_rows(CommandRegistry& r) {
  r.sync("providers_list", providers_list, arg::state);
  r.sync("providers_upsert", providers_upsert, arg::state, arg::record(decode_provider_upsert_input));
  r.sync("providers_remove", providers_remove, arg::state, arg::text("id"));
}

}  // namespace qy
