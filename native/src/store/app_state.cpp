/*
 * Builds the shared state and turns a provider id into what a provider call sends, handing on the
 * first failure from the lock, the row read or the decryption.
 */
#include "store/app_state.h"

#include "net/http_client.h"

namespace qy {

AppState::AppState(Connection conn, std::unique_ptr<net::HttpClient> http)
    : db(std::move(conn)), client(std::move(http)) {}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
AppState::~AppState() = default;

Result<ProviderKey> provider_for_call(AppState& state, const std::string& provider_id) {
  auto found = state.provider_reads.get(provider_id, [&]() -> Result<ProviderForCall> {
    auto guard = state.db.lock();
    if (!guard) return fail(guard.error());
    return load_provider_for_call(guard->db(), provider_id);
  });
  if (!found) return fail(found.error());
  auto key = decrypt_stored_api_key(found->key);
  if (!key) return fail(key.error());
  return ProviderKey{std::move(found->kind), std::move(*key)};
}

}  // namespace qy
