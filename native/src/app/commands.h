// Every command body, by the name the page calls it. Synchronous bodies run on the main thread and
// return the compact JSON text of their result; asynchronous bodies run from a runtime task and answer
// through `reply` exactly once, from any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/input_records.h"
#include "util/result.h"

namespace qy {

using StatePtr = std::shared_ptr<AppState>;

// Providers and kinds (store/providers.cpp)
Result<JsonText> providers_list(AppState& state);
Result<JsonText> providers_upsert(AppState& state, ProviderUpsertInput input);
Result<JsonText> providers_remove(AppState& state, std::string id);
Result<JsonText> provider_kinds_list();

// Saved models (store/saved_models.cpp)
Result<JsonText> saved_models_list(AppState& state);
Result<JsonText> saved_models_add(AppState& state, SavedModelAddInput input);
Result<JsonText> saved_models_update(AppState& state, SavedModelUpdateInput input);
Result<JsonText> saved_models_remove(AppState& state, std::string id);

// Scenarios and the recent session (store/scenarios.cpp)
Result<JsonText> scenarios_list(AppState& state);
Result<JsonText> scenarios_save(AppState& state, ScenarioSaveInput input);
Result<JsonText> scenarios_delete(AppState& state, std::string scenarioId);
Result<JsonText> recent_session_load(AppState& state);
Result<JsonText> recent_session_save(AppState& state, json payload);

// Drafts and the prompt cache (store/drafts.cpp)
Result<JsonText> drafts_list(AppState& state);
Result<JsonText> drafts_save(AppState& state, DraftSaveInput input);
Result<JsonText> drafts_delete(AppState& state, std::string id);
Result<JsonText> prompt_cache_get(AppState& state, std::string promptHash);
Result<JsonText> prompt_cache_put(AppState& state, std::string promptHash, std::string content);

// Local files, install id, output folder (store/files.cpp)
Result<JsonText> open_data_folder(AppHandle& app);
Result<JsonText> read_file_bytes(std::string path);
Result<JsonText> write_bytes_to_downloads(std::string relativePath, std::vector<uint8_t> bytes);
Result<JsonText> resolve_downloads_path(std::string relativePath);
Result<JsonText> telemetry_install_id();
void download_url_to_downloads(StatePtr state, std::string url, std::string relativePath, Reply reply);

// Provider connectivity (providers/chat.cpp, providers/list_models.cpp)
void chat_completion_invoke(StatePtr state, ChatInvokeInput input, Reply reply);
void provider_list_models(StatePtr state, std::string providerId, Reply reply);

// Account and cloud services (account/*.cpp)
void start_desktop_auth(StatePtr state, std::string mode, Reply reply);
void poll_desktop_auth(StatePtr state, std::string sessionId, Reply reply);
void open_auth_in_browser(std::string url, Reply reply);
void refresh_auth_token(StatePtr state, std::string refreshToken, Reply reply);
void verify_auth_session(StatePtr state, std::string accessToken, Reply reply);
void logout_auth_session(StatePtr state, std::optional<std::string> accessToken,
                         std::optional<std::string> refreshToken, Reply reply);
void fetch_credits_balance(StatePtr state, std::string accessToken, Reply reply);
void quill_assistant_invoke(StatePtr state, std::string accessToken, std::string operation, json body,
                            Reply reply);
void telemetry_send_batch(StatePtr state, std::vector<json> events, Reply reply);

// Account tokens between runs, in the Secret Service (account/token_store.cpp)
void account_tokens_load(Reply reply);
void account_tokens_save(std::string accessToken, std::string refreshToken, Reply reply);
void account_tokens_clear(Reply reply);

}  // namespace qy
