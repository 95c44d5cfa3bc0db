/*
 * Reads and deletes API keys in the Secret Service through libsecret, and moves such keys into the
 * providers table. The migration takes its store as an interface, and the shorter overload hands
 * it the libsecret one. For each provider id it reads the secret, encrypts it, updates the row and
 * then deletes the entry, in that order. A marker file in the data folder makes later runs return
 * at once.
 */
#include "store/credential_store.h"

#include <sys/stat.h>
#include <vector>

#include <libsecret/secret.h>

#include "store/fs_util.h"
#include "store/keys.h"
#include "store/sqlite.h"
#include "util/text.h"

namespace qy {

namespace {

const SecretSchema* generic_schema() {
  // Matches items by their attributes alone, so entries written by other tools for the same service
  // and user are found too.
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes over the error: the message is copied before the GError that owns it is freed. The
// fallback serves when there is no message.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

class SecretServiceStore : public CredentialStore {
 public:
  Result<std::string> read_secret(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(generic_schema(), nullptr, &error, "service", service.c_str(),
                                                "username", user.c_str(), nullptr);
    // Checked before the null test because libsecret also returns null, with no error set, when
    // nothing matches.
    if (error) return fail(take_error(error, "Secret Service error"));
    if (!secret) return fail("No matching entry found in secure storage");
    std::string text(secret);
    // Memory from libsecret goes back through its own free function, once the text has been
    // copied.
    secret_password_free(secret);
    return text;
  }

  Result<void> delete_secret(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    // The boolean result is not used: with no error set it only says whether something was
    // removed, so deleting an absent entry succeeds.
    secret_password_clear_sync(generic_schema(), nullptr, &error, "service", service.c_str(), "username",
                               user.c_str(), nullptr);
    if (error) return fail(take_error(error, "Secret Service error"));
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

void migrate_keyring_api_keys(sqlite3* db, const std::string& data_dir, CredentialStore& store) {
  const std::string marker = data_dir + "/.keyring_migrated";
  struct stat st;
  if (::stat(marker.c_str(), &st) == 0) return;

  // The ids are copied out first, so the select is finished before the loop below updates the same
  // table.
  std::vector<std::string> ids;
  {
    auto select = Statement::prepare(db, "SELECT id FROM providers");
    if (!select) return;  // no marker: the next start tries again
    for (;;) {
      auto row = select->step();
      if (!row || !*row) break;
      if (auto id = select->text(0)) ids.emplace_back(*id);
    }
  }

  for (const std::string& id : ids) {
    auto secret = store.read_secret(kCredentialService, id);
    // A provider without an entry, or with a blank one, keeps its row as it is.
    if (!secret || is_blank(*secret)) continue;
    auto stored = encrypt_api_key(*secret, data_dir);
    if (!stored) continue;
    // Fills only a NULL or blank column, so a key already in the row wins over the stored one.
    auto update = execute(db,
                          "UPDATE providers SET api_key_encrypted = ?1 WHERE id = ?2 AND (api_key_encrypted IS NULL OR "
                          "TRIM(api_key_encrypted) = '')",
                          *stored, id);
    if (!update) continue;  // the entry stays
    (void)store.delete_secret(kCredentialService, id);
  }

  (void)write_whole_file(marker, "1");
}

void migrate_keyring_api_keys(sqlite3* db, const std::string& data_dir) {
  // The store is only reached when there is something to look up.
  auto store = make_secret_service_store();
  migrate_keyring_api_keys(db, data_dir, *store);
}

}  // namespace qy
