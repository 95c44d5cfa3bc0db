// The storage and file command bodies. Synchronous bodies run on the main thread and return the compact
// JSON text of their result; `download_url_to_downloads` answers through `reply` exactly once, from any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/app_state.h"
#include "store/command_registry.h"
#include "store/input_records.h"
#include "util/result.h"

namespace qy {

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
void download_url_to_downloads(AppState& state, std::string url, std::string relativePath, Reply reply);

// The rows of this area, each registered beside its body.
void register_provider_rows(CommandRegistry& r);  // store/providers.cpp
void register_provider_kind_rows(CommandRegistry& r);  // store/provider_kinds.cpp
void register_saved_model_rows(CommandRegistry& r);  // store/saved_models.cpp
void register_scenario_rows(CommandRegistry& r);  // store/scenarios.cpp
void register_draft_rows(CommandRegistry& r);  // store/drafts.cpp
void register_file_rows(CommandRegistry& r);  // store/files.cpp
inline void register_store_commands(CommandRegistry& r) {
  register_provider_rows(r);
  register_provider_kind_rows(r);
  register_saved_model_rows(r);
  register_scenario_rows(r);
  register_draft_rows(r);
  register_file_rows(r);
}

}  // namespace qy
