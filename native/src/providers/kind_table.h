// The provider kinds as one table: each row says how its kind builds a generation request, turns the
// reply into an answer and lists models. The chat frame and the model listing look a kind up once and
// call its row, so a kind's behaviour lives in its own file. Rows are built once and never change;
// readable from any thread.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "providers/chat.h"
#include "providers/common.h"
#include "providers/list_models.h"
#include "util/result.h"

namespace qy {

// The answer of a generation reply by the kind's text rule; never throws.
using ReadChat = Result<ChatInvokeOutput> (*)(Result<net::HttpResponse> response, AnswerText answer_text);

struct ProviderKind {
  std::string_view id;
  // The generation request; a failure means nothing is sent.
  std::function<Result<ProviderRequest>(const std::string& model_id, const std::string& api_key,
                                        const std::vector<json>& messages, const json& parameters)>
      chat_request;
  AnswerText answer_text = nullptr;
  // The reply form: the chat form, or the fal run that keeps the raw reply.
  ReadChat read_chat = nullptr;
  // The entry rule of a list reply (a page of the catalogue for fal).
  ReadModels read_models = nullptr;
  // Lists the models with the key (never empty here); `done` runs exactly once, on this thread for a
  // built-in list, else on a runtime task.
  std::function<void(net::HttpClient& client, const std::string& api_key, ModelsDone done)> list_models;
};

// Every row, in no particular order (the catalogue's order is the store's).
std::span<const ProviderKind> provider_kind_rows();

// The row of an exact kind id (already normalized), or null.
const ProviderKind* find_provider_kind(std::string_view id);

}  // namespace qy
