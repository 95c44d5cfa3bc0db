// The answer-text rules as tables of reply shapes.
#include <gtest/gtest.h>

#include "fakes/fake_provider.h"
#include "providers/anthropic.h"
#include "providers/cohere.h"
#include "providers/fal.h"
#include "providers/gemini.h"
#include "providers/kind_table.h"
#include "providers/openai_compatible.h"

namespace qy::test {
namespace {

// The rules under test take a parsed value, while the tables keep replies as text so that a
// failing row can print its input.
json j(const std::string& text) { return json::parse(text); }

// One table row: a reply as JSON text and the answer the rule must give. An empty `expected` means
// that the rule finds no text and reports this without an error.
struct Case {
  std::string reply;
  std::string expected;
};

// Only the first choice counts. A string content wins even when empty, so "not this" is not used;
// parts of an array are joined without a separator, with or without a type. Content that is null
// or an array without text falls back to the choice's own "text". Replies of another shape, even
// null, give "".
TEST(OpenAiReplyText, Table) {
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"hi"}}]})", "hi"},
      {R"({"choices":[{"message":{"content":""},"text":"not this"}]})", ""},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"text":"b"},{"type":"text"}]}}]})",
       "ab"},
      {R"({"choices":[{"message":{"content":[{"type":"image"}]},"text":"fallback"}]})", "fallback"},
      {R"({"choices":[{"message":{"content":[{"type":"image"}]}}]})", ""},
      {R"({"choices":[{"message":{"content":null},"text":"t"}]})", "t"},
      {R"({"choices":[{"message":{"content":5}}]})", ""},
      {R"({"choices":[{"text":"legacy"}]})", "legacy"},
      {R"({"choices":[{"message":"x"}]})", ""},
      {R"({"choices":[]})", ""},
      {R"({"choices":{"0":{}}})", ""},
      {R"(["choices"])", ""},
      {"null", ""},
      {R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})", "first"},
  };
  for (const auto& c : cases) EXPECT_EQ(openai_reply_text(j(c.reply)), c.expected) << c.reply;
}

// Blocks need the type "text" here, so {"text":"b"} is skipped, unlike in the OpenAI table.
// Several blocks are joined with a line break, and a typed block without text adds neither text
// nor an empty line: the first row gives "a", not "a\n".
TEST(AnthropicReplyText, Table) {
  const Case cases[] = {
      {R"({"content":[{"type":"text","text":"a"},{"text":"b"},{"type":"text"}]})", "a"},
      {R"({"content":[{"type":"thinking","thinking":"t"},{"type":"text","text":"x"},{"type":"text","text":"y"}]})",
       "x\ny"},
      {R"({"content":[{"type":"tool_use","name":"f"}]})", ""},
      {R"({"content":"text"})", ""},
      {R"({"type":"error"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(anthropic_reply_text(j(c.reply)), c.expected) << c.reply;
}

// Parts of the first candidate are joined with a line break and parts without text are skipped. A
// part marked as a thought still counts, and the second candidate is ignored. A blocked reply
// without content gives "".
TEST(GeminiReplyText, Table) {
  const Case cases[] = {
      {R"({"candidates":[{"content":{"parts":[{"text":"x"},{"inlineData":{}},{"text":"y"}]}}]})", "x\ny"},
      {R"({"candidates":[{"content":{"parts":[{"text":"only","thought":true}]}},{"content":{"parts":[{"text":"2nd"}]}}]})",
       "only"},
      {R"({"candidates":[{"finishReason":"SAFETY"}]})", ""},
      {R"({"candidates":[]})", ""},
      {R"({"promptFeedback":{"blockReason":"SAFETY"}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gemini_reply_text(j(c.reply)), c.expected) << c.reply;
}

// Only blocks of type "text" count, even when another type has a text field, and they are joined
// without a separator. A plain string as content and a text field at the top level both give "".
TEST(CohereReplyText, Table) {
  const Case cases[] = {
      {R"({"message":{"content":[{"type":"text","text":"x"},{"type":"thinking","text":"no"},{"type":"text","text":"y"}]}})",
       "xy"},
      {R"({"message":{"content":"plain"}})", ""},
      {R"({"text":"v1 reply"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cohere_reply_text(j(c.reply)), c.expected) << c.reply;
}

// Wraps the inner JSON in the given number of arrays: depth 2 with "\"in\"" gives [["in"]].
std::string nested_arrays(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The rule gathers texts and links from part of the reply and joins them with line breaks, each
// link behind its key and repeated lines once. When "data" is present it hides the fields beside
// it, even if it is null. If nothing but blanks is found, the answer is the reply itself, indented
// by two spaces.
TEST(FalAnswerText, Table) {
  // The pair sits on both sides of the length limit: 4000 bytes come back whole, while 4001 are
  // cut to 4000 with an ellipsis added, so the result may be longer than the limit by that one
  // character.
  const std::string a4000(4000, 'a');
  const std::string a4001(4001, 'a');
  // 3999 ASCII bytes and a two-byte character across the limit: the cut goes back before it.
  const std::string split = std::string(3999, 'b') + "\xC3\xA9" + "tail";
  const Case cases[] = {
      {R"({"images":[{"url":"https://x/1.png"},{"url":"https://x/1.png"}]})", "url: https://x/1.png"},
      {R"({"data":{"text":"b","caption":"a"}})", "a\nb"},
      {R"({"data":{"text":"   "}})", R"({
  "data": {
    "text": "   "
  }
})"},
      {R"({"data":{"text":" x "}})", " x "},
      {R"({"data":null,"text":"ignored"})", "{\n  \"data\": null,\n  \"text\": \"ignored\"\n}"},
      {R"({"result":{"url":"ftp://x/f"}})", "{\n  \"result\": {\n    \"url\": \"ftp://x/f\"\n  }\n}"},
      {R"({"video":{"url":"https://v/1.mp4"}})",
       "{\n  \"video\": {\n    \"url\": \"https://v/1.mp4\"\n  }\n}"},
      {R"({"videos":[{"url":"https://v/1.mp4"}]})", "url: https://v/1.mp4"},
      {R"({"output":"o","data":"d"})", "d"},
      {R"({"output":{"files":[{"file_url":"data:text/plain,hi","href":"HTTP://no"}]}})",
       "file_url: data:text/plain,hi"},
      {R"({"data":{"message":{"content":{"description":"deep"}}}})", "deep"},
      {R"({"data":{"outputs":[{"audio_url":"https://a/1.wav"},{"uri":"https://a/2"}],"other":{"text":"no"}}})",
       "audio_url: https://a/1.wav\nuri: https://a/2"},
      {R"({"data":[1,true,null,"z","a"]})", "a\nz"},
      {"{}", "{}"},
      {"[]", "[]"},
      {R"({"data":{}})", "{\n  \"data\": {}\n}"},
      {("{\"text\":\"" + a4000 + "\"}"), a4000},
      {("{\"text\":\"" + a4001 + "\"}"), a4000 + "\u2026"},
      {("{\"text\":\"" + split + "\"}"), std::string(3999, 'b') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(fal_answer_text(j(c.reply)), c.expected) << c.reply;
  // A string inside twelve nested arrays is found; inside thirteen it is not, and the answer is the
  // indented reply itself.
  EXPECT_EQ(fal_answer_text(j(nested_arrays(12, "\"in\""))), "in");
  // Thirteen levels: nothing collected, so the answer is the indented reply itself.
  const json deep = j(nested_arrays(13, "\"in\""));
  EXPECT_EQ(fal_answer_text(deep), deep.dump(2));
}

// The text rule of a kind's row.
std::string chat_reply_text(const std::string& kind, const json& reply) {
  // An unknown kind has no row, and the null check turns this into a text that names the kind, so
  // the comparison fails with a readable message.
  const ProviderKind* row = find_provider_kind(kind);
  return row ? row->answer_text(reply) : "no row for " + kind;
}

TEST(ChatReplyText, EachKindReadsItsFixture) {
  const std::pair<const char*, const char*> cases[] = {
      {"openai", "openai_chat.json"},
      {"anthropic", "anthropic_messages_thinking.json"},
      {"google", "gemini_generate_content.json"},
      {"cohere", "cohere_chat_v2.json"},
  };
  // Matched to `cases` by position, so a new kind needs an entry at the same place in both arrays.
  // The second and third texts contain a line break because those rules join their blocks with
  // one.
  const char* expected[] = {"Hello! How can I assist you today?", "Hi!\nAnything else?",
                            "Hello there!\nHow can I help?", "Hello, friend."};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(chat_reply_text(cases[i].first, j(FakeProvider::fixture(cases[i].second))), expected[i])
        << cases[i].first;
  // A prompt that was blocked yields an empty answer through the kind's row as well, not an error
  // text.
  EXPECT_EQ(chat_reply_text("google", j(FakeProvider::fixture("gemini_prompt_feedback_blocked.json"))), "");
}

}  // namespace
}  // namespace qy::test
