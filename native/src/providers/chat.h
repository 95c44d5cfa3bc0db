// The chat command and the frame around every generation request: the kind and key checks, the send,
// the latency, the status check and the reply. Runs on runtime tasks; holds no lock across a network
// wait.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "util/result.h"

namespace qy {

struct ChatInvokeOutput {
  std::string text;
  uint64_t latency_ms = 0;
  std::optional<std::string> fal_raw_json;  // the fal run's reply text, only for "fal"
};

// {"text", "latency_ms", "fal_raw_json" only when set}, compact.
std::string chat_invoke_output_to_json(const ChatInvokeOutput& output);

// The result of a generation reply: of the four chat forms (by kind), and of a fal run.
Result<ChatInvokeOutput> chat_result_from_response(std::string_view kind, Result<net::HttpResponse> response);
Result<ChatInvokeOutput> fal_result_from_response(Result<net::HttpResponse> response);

// Sends exactly one generation request of the kind's form; `done` runs exactly once, on this thread for
// failures found before sending, else on a runtime task.
void invoke_provider_chat(net::HttpClient& client, const std::string& provider_kind,
                          const std::string& model_id, const std::optional<std::string>& api_key,
                          const std::vector<json>& messages, const json& parameters,
                          std::function<void(Result<ChatInvokeOutput>)> done);

}  // namespace qy
