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

// A kind's rule for the answer text of a parsed success reply. Pure; never fails.
using AnswerText = std::string (*)(const json& reply);

// The result of a chat-form reply: "chat failed (<status>): <body>", the body failure, the client's
// decoding error, or the answer by `answer_text`. (fal's run form: providers/fal.h.)
Result<ChatInvokeOutput> chat_result_from_response(Result<net::HttpResponse> response, AnswerText answer_text);

// Sends exactly one generation request of the kind's form (its row in providers/kind_table.h); `done`
// runs exactly once, on this thread for failures found before sending, else on a runtime task.
void invoke_provider_chat(net::HttpClient& client, const std::string& provider_kind,
                          const std::string& model_id, const std::optional<std::string>& api_key,
                          const std::vector<json>& messages, const json& parameters,
                          std::function<void(Result<ChatInvokeOutput>)> done);

}  // namespace qy
