// The provider command bodies: run on a runtime task and answer through `reply` exactly once, from that
// task or from the one the HTTP client hands their reply to (never the main or the I/O thread).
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

// Provider connectivity (providers/chat.cpp, providers/list_models.cpp)
void chat_completion_invoke(AppState& state, ChatInvokeInput input, Reply reply);
void provider_list_models(AppState& state, std::string providerId, Reply reply);

// The rows of this area, each registered beside its body.
void register_chat_rows(CommandRegistry& r);  // providers/chat.cpp
void register_list_models_rows(CommandRegistry& r);  // providers/list_models.cpp
inline void register_provider_commands(CommandRegistry& r) {
  register_chat_rows(r);
  register_list_models_rows(r);
}

}  // namespace qy
