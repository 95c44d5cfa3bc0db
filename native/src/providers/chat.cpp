/*
 * Carries one chat call from the command to its reply: it looks up the provider and its key, lets
 * the kind's row build the request, sends it as a JSON POST and has the same row read the
 * response. Failures found before the send go straight to the callback, and later ones arrive
 * through the response handler. What differs between providers sits in the row's functions, so
 * this code has no branches per kind.
 */
#include "providers/chat.h"

#include "providers/commands.h"
#include "providers/kind_table.h"
#include "store/provider_kinds.h"
#include "util/json_util.h"
#include "util/text.h"

namespace qy {
namespace {

net::HttpRequest post_request(ProviderRequest&& req) {
  net::HttpRequest http;
  http.method = "POST";
  http.url = std::move(req.url);
  http.headers = std::move(req.headers);
  http.headers.emplace_back("Content-Type", "application/json");
  http.body = to_json_text(req.body);
  // chat_result_from_response looks at the status before the body failure, so the response must
  // keep its status when the body could not be read.
  http.keep_status_on_body_error = true;
  return http;
}

}  // namespace

Result<ChatInvokeOutput> chat_result_from_response(Result<net::HttpResponse> r, AnswerText answer_text) {
  if (!r) return fail(r.error());
  // The status goes first: a 500 whose body broke off is reported as a failed chat with an empty
  // body text, not as a read error.
  if (!net::is_success(r->status)) {
    const std::string body = r->body_error ? std::string() : utf8_sanitize(r->body);
    return fail("chat failed (" + net::status_text(r->status) + "): " + body);
  }
  if (r->body_error) return fail(*r->body_error);
  auto reply = parse_json(r->body);
  if (!reply) return fail(net::kDecodeError);
  // The empty last member leaves fal_raw_json unset, so the JSON form of this result has no such
  // key.
  return ChatInvokeOutput{answer_text(*reply), static_cast<uint64_t>(r->latency_ms), {}};
}

std::string chat_invoke_output_to_json(const ChatInvokeOutput& output) {
  ojson out = ojson::object();
  out["text"] = output.text;
  out["latency_ms"] = output.latency_ms;
  if (output.fal_raw_json) out["fal_raw_json"] = *output.fal_raw_json;
  return to_json_text(out);
}

void invoke_provider_chat(net::HttpClient& client, const std::string& provider_kind,
                          const std::string& model_id, const std::optional<std::string>& api_key,
                          const std::vector<json>& messages, const json& parameters,
                          std::function<void(Result<ChatInvokeOutput>)> done) {
  auto kind = normalize_provider_kind(provider_kind);
  if (!kind) return done(fail(kind.error()));
  if (!api_key || api_key->empty())
    return done(fail("API key is required. Add a key in Providers and save."));
  const ProviderKind* row = find_provider_kind(*kind);
  if (!row) return done(fail(unknown_provider_kind_text(*kind)));
  // The row may refuse the input, as fal's does for a blank prompt; then nothing is sent.
  auto req = row->chat_request(model_id, *api_key, messages, parameters);
  if (!req) return done(fail(req.error()));
  // The handler keeps only the row's address, so the row has to outlive the request.
  client.send(post_request(std::move(*req)), [row, done = std::move(done)](Result<net::HttpResponse> r) {
    done(row->read_chat(std::move(r), row->answer_text));
  });
}

void chat_completion_invoke(AppState& state, ChatInvokeInput input, Reply reply) {
  auto provider = provider_for_call(state, input.providerId);
  if (!provider) return reply(fail(provider.error()));
  // The messages and parameters are lent by reference; the request body is built from them before
  // the send, so the callback needs to own nothing but `reply`.
  invoke_provider_chat(*state.client, provider->kind, input.modelId, provider->key, input.messages,
                       input.parameters, [reply = std::move(reply)](Result<ChatInvokeOutput> out) {
                         if (!out) return reply(fail(out.error()));
                         reply(chat_invoke_output_to_json(*out));
                       });
}

void register_chat_rows(CommandRegistry& r) {
  r.async("chat_completion_invoke", chat_completion_invoke, arg::state, arg::record(decode_chat_invoke_input));
}

}  // namespace qy
