/*
 * Serves several kinds with one request builder and one set of reply readers; what differs between
 * them sits in a constant table. openai_compatible_kinds turns each table entry into a
 * ProviderKind row whose functions refer back to that entry. A chat request takes its address and
 * parameter forms from the entry, and a listing either fetches /models or answers from the
 * built-in list. There is no mutable state here.
 */
#include "providers/openai_compatible.h"

#include "providers/kind_table.h"
#include "util/settings.h"

namespace qy {
namespace {

// One line per kind: a new OpenAI-compatible kind is one more line here (and its catalogue entry).
struct CompatibleKind {
  // Compared exactly by compatible_kind; the ProviderKind row's id is a view of this same text.
  const char* id;
  const char* origin_setting;
  const char* default_origin;
  const char* path;
  ParameterForms forms;
  std::vector<ModelInfo> (*built_in_models)();  // null: listed with GET <base>/models
};

// The forms of the editor's keys each service reads.
constexpr ParameterForms kFlat{EffortForms::flat};
// Mistral refuses `seed` (422): its name there is `random_seed`.
constexpr ParameterForms kMistral{EffortForms::flat, "random_seed"};

// The first entry must stay openai, because compatible_kind falls back to it. The table must also
// live as long as the rows, which keep references into it.
const CompatibleKind kCompatibleKinds[] = {
    {"openai", "QUILLORY_OPENAI_ORIGIN", "https://api.openai.com", "/v1", kFlat, nullptr},
    {"openrouter", "QUILLORY_OPENROUTER_ORIGIN", "https://openrouter.ai", "/api/v1",
     ParameterForms{EffortForms::flat_and_object}, nullptr},
    {"xai", "QUILLORY_XAI_ORIGIN", "https://api.x.ai", "/v1", kFlat, nullptr},
    {"deepseek", "QUILLORY_DEEPSEEK_ORIGIN", "https://api.deepseek.com", "/v1", kFlat, nullptr},
    {"mistral", "QUILLORY_MISTRAL_ORIGIN", "https://api.mistral.ai", "/v1", kMistral, nullptr},
    {"groq", "QUILLORY_GROQ_ORIGIN", "https://api.groq.com", "/openai/v1", kFlat, nullptr},
    {"perplexity", "QUILLORY_PERPLEXITY_ORIGIN", "https://api.perplexity.ai", "", kFlat, perplexity_models},
};

const CompatibleKind& compatible_kind(std::string_view id) {
  for (const auto& k : kCompatibleKinds)
    if (id == k.id) return k;
  return kCompatibleKinds[0];
}

std::string base_url(const CompatibleKind& k) { return origin_setting(k.origin_setting, k.default_origin) + k.path; }

}  // namespace

std::string default_base_url(std::string_view kind) { return base_url(compatible_kind(kind)); }

ProviderRequest openai_chat_request(std::string_view kind, const std::string& model_id,
                                    const std::string& api_key, const std::vector<json>& messages,
                                    const json& parameters) {
  ProviderRequest req;
  req.url = trim_base_url(default_base_url(kind)) + "/chat/completions";
  req.headers.emplace_back("Authorization", "Bearer " + api_key);
  req.body = json::object();
  req.body["model"] = model_id;
  req.body["messages"] = json(messages);
  // The model and messages are already set and are named here as exceptions, so a parameter of the
  // same name does not replace them.
  copy_request_parameters(req.body, parameters, {"model", "messages"}, compatible_kind(kind).forms);
  return req;
}

// A string content is returned at once, even when empty. Null content, or a parts list that yields
// no texts, falls through to the choice's "text". Parts are joined without a separator, so "Hel"
// and "lo" give "Hello".
std::string openai_reply_text(const json& reply) {
  const json* first = first_element(member(reply, "choices"));
  if (!first) return "";
  if (const json* message = member(*first, "message")) {
    if (const json* content = member(*message, "content")) {
      if (const std::string* text = content->get_ptr<const std::string*>()) return *text;
      if (content->is_array()) {
        const auto texts = part_texts(*content, false);
        if (!texts.empty()) return join_texts(texts, "");
      }
    }
  }
  if (const std::string* text = string_member(*first, "text")) return *text;
  return "";
}

std::vector<ModelInfo> openai_models(const json& reply) { return data_list_models(reply, {"name"}); }

std::vector<ModelInfo> perplexity_models() {
  std::vector<ModelInfo> out;
  for (const char* id :
       {"sonar", "sonar-pro", "sonar-reasoning", "sonar-reasoning-pro", "sonar-deep-research"})
    out.push_back({id, id, {}, {}});
  return out;
}

std::vector<ProviderKind> openai_compatible_kinds() {
  std::vector<ProviderKind> rows;
  // The loop variable has to be a reference: the lambdas capture `k` by reference and run long
  // after the loop, which works because it names an element of the static table. A copy per turn
  // would leave them dangling.
  for (const CompatibleKind& k : kCompatibleKinds) {
    ProviderKind row;
    row.id = k.id;
    row.chat_request = [&k](const std::string& model_id, const std::string& api_key,
                            const std::vector<json>& messages, const json& parameters) -> Result<ProviderRequest> {
      return openai_chat_request(k.id, model_id, api_key, messages, parameters);
    };
    row.answer_text = openai_reply_text;
    row.read_chat = chat_result_from_response;
    row.read_models = openai_models;
    if (k.built_in_models) {
      // Client and key are ignored, and `done` has already run when this returns.
      row.list_models = [&k](net::HttpClient&, const std::string&, ModelsDone done) { done(k.built_in_models()); };
    } else {
      // The base address is worked out inside the lambda, so the origin setting is asked for at
      // each listing and not once when the row is built.
      row.list_models = [&k](net::HttpClient& client, const std::string& api_key, ModelsDone done) {
        list_models_by_get(client,
                           models_get_request(trim_base_url(base_url(k)) + "/models",
                                              {{"Authorization", "Bearer " + api_key}}),
                           openai_models, std::move(done));
      };
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qy
