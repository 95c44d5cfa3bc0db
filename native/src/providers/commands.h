// The provider command bodies: run from a runtime task and answer through `reply` exactly once, from any
// thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/app_state.h"
#include "store/input_records.h"
#include "util/result.h"

namespace qy {

// Provider connectivity (providers/chat.cpp, providers/list_models.cpp)
void chat_completion_invoke(StatePtr state, ChatInvokeInput input, Reply reply);
void provider_list_models(StatePtr state, std::string providerId, Reply reply);

}  // namespace qy
