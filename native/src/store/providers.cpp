#include "app/commands.h"
#include "app/setup.h"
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
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  auto st = Statement::prepare(guard->db(),
                               "SELECT id, name, provider_kind, created_at, updated_at, CASE WHEN api_key_encrypted IS "
                               "NOT NULL AND LENGTH(TRIM(api_key_encrypted)) > 0 THEN 1 ELSE 0 END FROM providers "
                               "ORDER BY name");
  if (!st) return fail(st.error());
  std::string& out = answer_buffer();
  out.push_back('[');
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = st->text(0);
    if (!id) return fail(id.error());
    auto name = st->text(1);
    if (!name) return fail(name.error());
    auto kind = st->text(2);
    if (!kind) return fail(kind.error());
    auto created = st->text(3);
    if (!created) return fail(created.error());
    auto updated = st->text(4);
    if (!updated) return fail(updated.error());
    auto has_key = st->integer(5);
    if (!has_key) return fail(has_key.error());
    reserve_more(out, id->size() + name->size() + kind->size() + created->size() + updated->size() + 96);
    if (out.size() > 1) out.push_back(',');
    write_provider(out, *id, *name, *kind, *has_key != 0, *created, *updated);
  }
  out.push_back(']');
  return take_answer(out);
}

Result<JsonText> providers_upsert(AppState& state, ProviderUpsertInput input) {
  if (auto kind = normalize_provider_kind(input.providerKind); !kind) return fail(kind.error());
  const std::string id = input.id && !input.id->empty() ? *input.id : new_uuid_v4();
  const std::string now = now_rfc3339();
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());

  {
    auto guard = state.db.lock();
    if (!guard) return fail(guard.error());
    sqlite3* db = guard->db();
    auto upsert = Statement::prepare(db,
                                     "INSERT INTO providers (id, name, provider_kind, created_at, updated_at) VALUES "
                                     "(?1, ?2, ?3, ?4, ?5) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                                     "provider_kind = excluded.provider_kind, updated_at = excluded.updated_at");
    if (!upsert) return fail(upsert.error());
    if (auto b = upsert->bind_all(id, input.name, input.providerKind, now, now); !b) return fail(b.error());
    if (auto done = upsert->run(); !done) return fail(done.error());

    if (input.clearApiKey.value_or(false)) {
      auto clear = Statement::prepare(db, "UPDATE providers SET api_key_encrypted = NULL WHERE id = ?1");
      if (!clear) return fail(clear.error());
      if (auto b = clear->bind_text(1, id); !b) return fail(b.error());
      if (auto done = clear->run(); !done) return fail(done.error());
    } else if (input.apiKey && !is_blank(*input.apiKey)) {
      auto stored = encrypt_api_key(std::string(trim_ws(*input.apiKey)), *dir);
      if (!stored) return fail(stored.error());
      auto set = Statement::prepare(db, "UPDATE providers SET api_key_encrypted = ?1 WHERE id = ?2");
      if (!set) return fail(set.error());
      if (auto b = set->bind_all(*stored, id); !b) return fail(b.error());
      if (auto done = set->run(); !done) return fail(done.error());
    }
  }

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
  auto st = Statement::prepare(guard->db(), "SELECT created_at, updated_at FROM providers WHERE id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind_text(1, id); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(kNoRowsText);
  auto created = st->text(0);
  if (!created) return fail(created.error());
  auto updated = st->text(1);
  if (!updated) return fail(updated.error());
  std::string out;
  write_provider(out, id, input.name, input.providerKind, has_key, *created, *updated);
  return out;
}

Result<JsonText> providers_remove(AppState& state, std::string id) {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  auto st = Statement::prepare(guard->db(), "DELETE FROM providers WHERE id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind_text(1, id); !b) return fail(b.error());
  if (auto done = st->run(); !done) return fail(done.error());
  return JsonText("null");
}

}  // namespace qy
