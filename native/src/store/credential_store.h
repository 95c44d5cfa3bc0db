// The operating-system credential store as the one-time key migration sees it: entries addressed by a
// service name and a user name. The real store is the Secret Service (libsecret); tests hand in a fake.
// Threads: the setup step only (the migration runs inside the database open).
#pragma once
#include <memory>
#include <string>

#include <sqlite3.h>

#include "util/result.h"

namespace qy {

inline constexpr const char* kCredentialService = "quillory-desktop";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry's secret; an error when the entry is missing or the store cannot be reached.
  virtual Result<std::string> read_secret(const std::string& service, const std::string& user) = 0;
  virtual Result<void> delete_secret(const std::string& service, const std::string& user) = 0;
};

// The Secret Service through libsecret: items of the generic schema with the attributes
// "service" and "username".
std::unique_ptr<CredentialStore> make_secret_service_store();

// Moves API keys kept in the credential store (service "quillory-desktop", user = provider id) into the
// providers table, once per data folder (marker ".keyring_migrated"). Reports nothing, never fails.
void migrate_keyring_api_keys(sqlite3* db, const std::string& data_dir, CredentialStore& store);
void migrate_keyring_api_keys(sqlite3* db, const std::string& data_dir);

}  // namespace qy
