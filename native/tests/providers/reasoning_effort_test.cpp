// The editor's Reasoning effort control writes three forms of one choice (`reasoningEffort`,
// `reasoning_effort`, `reasoning`.`effort`); a service answers 400 to a member it does not know, so each
// kind's request carries only the forms that kind reads, and every other member as before.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qy::test
