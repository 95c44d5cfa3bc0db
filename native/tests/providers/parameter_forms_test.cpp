// The editor's fields write their keys once for every model, and a service answers 400 or 422 to a member
// it does not know: the Reasoning effort control's three forms of one choice (`reasoningEffort`,
// `reasoning_effort`, `reasoning`.`effort`), the Seed field's `seed` (Mistral's `random_seed`) and fal.ai's
// `input` object. Each kind's request carries these in the forms that kind reads, every other member as
// before.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "providers/kind_table.h"
#include "util/json_util.h"

namespace qy::test {
namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The request body of a kind's row for one user message "hi" to model "m".
std::string body_of(std::string_view kind, const std::string& parameters) {
  const ProviderKind* row = find_provider_kind(kind);
  if (!row) return "no row";
  auto req =
      row->chat_request("m", "k", {json{{"role", "user"}, {"content", "hi"}}}, json::parse(parameters));
  return req ? to_json_text(req->body) : "error " + req.error();
}

TEST(ReasoningEffort, EachKindSendsOnlyTheFormsItReadsForEveryChoice) {
  // As the page sends them: the user's own member, and the three forms the dropdown writes ("--" none).
  const std::string user = R"("temperature":0.2)";
  const std::string chosen = R"({"reasoning":{"effort":"EFFORT"},"reasoningEffort":"EFFORT",)"
                             R"("reasoning_effort":"EFFORT",)" +
                             user + "}";
  const std::string none = "{" + user + "}";
  const std::string compatible_none =
      R"({"messages":[{"content":"hi","role":"user"}],"model":"m",)" + user + "}";
  const std::string compatible =
      R"({"messages":[{"content":"hi","role":"user"}],"model":"m","reasoning_effort":"EFFORT",)" + user + "}";
  const std::string anthropic =
      R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"m",)" + user + "}";
  const std::string google =
      R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],"generationConfig":{"temperature":0.2}})";
  const std::string fal = R"({"prompt":"hi",)" + user + "}";
  struct Case {
    const char* kind;
    std::string with_choice;  // EFFORT stands for the choice
    std::string without;
  };
  const Case cases[] = {
      {"openai", compatible, compatible_none},
      {"openrouter",
       R"({"messages":[{"content":"hi","role":"user"}],"model":"m","reasoning":{"effort":"EFFORT"},)"
       R"("reasoning_effort":"EFFORT",)" +
           user + "}",
       compatible_none},
      {"xai", compatible, compatible_none},
      {"deepseek", compatible, compatible_none},
      {"mistral", compatible, compatible_none},
      {"groq", compatible, compatible_none},
      {"perplexity", compatible, compatible_none},
      {"anthropic", anthropic, anthropic},
      {"google", google, google},
      {"cohere", compatible_none, compatible_none},
      {"fal", fal, fal},
  };
  for (const auto& c : cases) {
    for (const char* effort : {"low", "medium", "high"}) {
      EXPECT_EQ(body_of(c.kind, replaced(chosen, "EFFORT", effort)),
                replaced(c.with_choice, "EFFORT", effort))
          << c.kind << " " << effort;
    }
    EXPECT_EQ(body_of(c.kind, none), c.without) << c.kind << " --";
  }
}

// The user's own members of `reasoning` and a `reasoning` that is not an object are the user's keys: they
// travel as typed; only the choice's `effort` member leaves with the other forms.
TEST(ReasoningEffort, TheUsersOwnReasoningMembersStay) {
  struct Case {
    const char* kind;
    const char* parameters;
    const char* body;
  };
  const Case cases[] = {
      {"openai", R"({"reasoning":{"effort":"low","summary":"auto"},"reasoning_effort":"low"})",
       R"({"messages":[{"content":"hi","role":"user"}],"model":"m","reasoning":{"summary":"auto"},"reasoning_effort":"low"})"},
      {"openrouter", R"({"reasoning":{"effort":"low","exclude":true},"reasoningEffort":"low"})",
       R"({"messages":[{"content":"hi","role":"user"}],"model":"m","reasoning":{"effort":"low","exclude":true}})"},
      {"groq", R"({"reasoning":"plain","reasoningEffort":"high"})",
       R"({"messages":[{"content":"hi","role":"user"}],"model":"m","reasoning":"plain"})"},
      {"cohere", R"({"reasoning":{"effort":"low","budget":9},"reasoning_effort":"low","top_p":0.5})",
       R"({"messages":[{"content":"hi","role":"user"}],"model":"m","p":0.5,"reasoning":{"budget":9}})"},
      {"fal", R"({"input":{"steps":4},"reasoning":{"effort":"high"},"reasoning_effort":"high"})",
       R"({"prompt":"hi","steps":4})"},
      {"fal", R"({"reasoning":{"effort":"high","x":1}})", R"({"prompt":"hi","reasoning":{"x":1}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(body_of(c.kind, c.parameters), c.body) << c.kind << " " << c.parameters;
}

// The Seed field's `seed` and fal.ai's `input` object (what the user typed there, with the media inputs
// the page adds for fal.ai models), for every kind: alone, together and neither.
TEST(EditorKeys, EachKindGetsTheSeedAndTheInputInTheFormItReads) {
  const std::string user = R"("temperature":0.2)";
  const std::string input = R"("input":{"image_size":"square","seed":7},)";
  const std::string seed = R"("seed":42,)";
  struct Parameters {
    const char* name;
    std::string text;
  };
  const Parameters parameters[] = {
      {"neither", "{" + user + "}"},
      {"seed", "{" + seed + user + "}"},
      {"input", "{" + input + user + "}"},
      {"both", "{" + input + seed + user + "}"},
  };
  const std::string head = R"({"messages":[{"content":"hi","role":"user"}],"model":"m",)";
  const std::string compatible_without = head + user + "}";
  const std::string compatible_seed = head + seed + user + "}";
  const std::string mistral_seed = head + R"("random_seed":42,)" + user + "}";
  const std::string anthropic =
      R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"m",)" + user + "}";
  const std::string google =
      R"({"contents":[{"parts":[{"text":"hi"}],"role":"user"}],"generationConfig":{"temperature":0.2}})";
  struct Case {
    const char* kind;
    std::string neither, seed, input, both;
  };
  const Case cases[] = {
      {"openai", compatible_without, compatible_seed, compatible_without, compatible_seed},
      {"openrouter", compatible_without, compatible_seed, compatible_without, compatible_seed},
      {"xai", compatible_without, compatible_seed, compatible_without, compatible_seed},
      {"deepseek", compatible_without, compatible_seed, compatible_without, compatible_seed},
      {"mistral", compatible_without, mistral_seed, compatible_without, mistral_seed},
      {"groq", compatible_without, compatible_seed, compatible_without, compatible_seed},
      {"perplexity", compatible_without, compatible_seed, compatible_without, compatible_seed},
      {"cohere", compatible_without, compatible_seed, compatible_without, compatible_seed},
      {"anthropic", anthropic, anthropic, anthropic, anthropic},
      {"google", google, google, google, google},
      {"fal", R"({"prompt":"hi",)" + user + "}", R"({"prompt":"hi",)" + seed + user + "}",
       R"({"image_size":"square","prompt":"hi","seed":7,)" + user + "}",
       R"({"image_size":"square","prompt":"hi",)" + seed + user + "}"},
  };
  std::set<std::string_view> covered;
  for (const auto& c : cases) {
    covered.insert(c.kind);
    const std::string* expected[] = {&c.neither, &c.seed, &c.input, &c.both};
    for (size_t i = 0; i < std::size(parameters); ++i)
      EXPECT_EQ(body_of(c.kind, parameters[i].text), *expected[i]) << c.kind << ", " << parameters[i].name;
  }
  for (const auto& row : provider_kind_rows()) EXPECT_TRUE(covered.count(row.id)) << row.id << " has no case";
}

// What the user typed under the service's own names travels as typed: Mistral's `random_seed` wins over
// the Seed field's `seed`; an `input` that is not an object is still fal.ai's key.
TEST(EditorKeys, TheUsersOwnNamesTravelAsTyped) {
  const std::string head = R"({"messages":[{"content":"hi","role":"user"}],"model":"m",)";
  struct Case {
    const char* kind;
    const char* parameters;
    std::string body;
  };
  const Case cases[] = {
      {"mistral", R"({"random_seed":5,"seed":42})", head + R"("random_seed":5})"},
      {"mistral", R"({"random_seed":5})", head + R"("random_seed":5})"},
      {"mistral", R"({"seed":null})", head + R"("random_seed":null})"},
      {"openai", R"({"random_seed":5,"seed":42})", head + R"("random_seed":5,"seed":42})"},
      {"groq", R"({"input":"text","n":1})", head + R"("n":1})"},
      {"cohere", R"({"input":[1],"seed":3})", head + R"("seed":3})"},
      {"fal", R"({"input":"text","seed":3})", R"({"prompt":"hi","seed":3})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(body_of(c.kind, c.parameters), c.body) << c.kind << " " << c.parameters;
}

}  // namespace
}  // namespace qy::test
