// API keys encrypted under the master key of the data folder (AES-256-GCM, "enc:gcm1:" + Base64).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "util/result.h"

namespace qy {

Result<std::array<uint8_t, 32>> load_or_create_master_key(const std::string& data_dir);
Result<std::string> encrypt_api_key(const std::string& key, const std::string& data_dir);
Result<std::string> decrypt_api_key(const std::string& stored, const std::string& data_dir);

// The decrypted key of one provider, nullopt when none is stored. The caller holds the database lock.
Result<std::optional<std::string>> load_provider_api_key(sqlite3* db, const std::string& provider_id);

// `load_provider_api_key` in two halves, so that the decryption runs after the database lock is released:
// the stored key text (none when absent or blank) with the data folder, read under the lock; then its
// decryption, anywhere. The same texts in the same order.
struct StoredApiKey {
  std::string data_dir;
  std::optional<std::string> stored;
};
Result<StoredApiKey> load_stored_api_key(sqlite3* db, const std::string& provider_id);

// What a call to a provider reads under the lock, as one statement (one file lock, one step): the
// provider's kind as stored ("Provider not found" without a row), then what `load_stored_api_key` reads,
// with its texts in the same order.
struct ProviderForCall {
  std::string kind;
  StoredApiKey key;
};
Result<ProviderForCall> load_provider_for_call(sqlite3* db, const std::string& provider_id);
Result<std::optional<std::string>> decrypt_stored_api_key(const StoredApiKey& key);

}  // namespace qy
