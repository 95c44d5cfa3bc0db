// The records that six commands take under the argument key `input`, and their decoding from the
// object form or the array form. Decoding checks shape and JSON types only.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace qy {

struct ProviderUpsertInput {
  std::optional<std::string> id;
  std::string name;
  std::string providerKind;
  std::optional<std::string> apiKey;
  std::optional<bool> clearApiKey;
};

struct SavedModelAddInput {
  std::string providerId;
  std::string modelId;
  std::string displayName;
  std::string modality;
  bool referenceImage = false;
  bool referenceAudio = false;
  bool acceptsFileAttachments = false;
};

struct SavedModelUpdateInput {
  std::string id;
  std::string providerId;
  std::string modelId;
  std::string displayName;
  std::string modality;
  bool referenceImage = false;
  bool referenceAudio = false;
  bool acceptsFileAttachments = false;
};

struct ScenarioSaveInput {
  std::optional<std::string> scenarioId;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> tags;
  json studioState;
};

struct DraftSaveInput {
  std::optional<std::string> id;
  std::string title;
  std::string body;
};

struct ChatInvokeInput {
  std::string providerId;
  std::string modelId;
  std::vector<json> messages;
  json parameters;
};

// Each returns the record or the one-line failure text ("missing field `name`", ...).
Result<ProviderUpsertInput> decode_provider_upsert_input(const json& value);
Result<SavedModelAddInput> decode_saved_model_add_input(const json& value);
Result<SavedModelUpdateInput> decode_saved_model_update_input(const json& value);
Result<ScenarioSaveInput> decode_scenario_save_input(const json& value);
Result<DraftSaveInput> decode_draft_save_input(const json& value);
Result<ChatInvokeInput> decode_chat_invoke_input(const json& value);

}  // namespace qy
