// The request builders as tables: values in, address, headers and body text out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "providers/anthropic.h"
#include "providers/cohere.h"
#include "providers/common.h"
#include "providers/fal.h"
#include "providers/gemini.h"
#include "providers/openai_compatible.h"
#include "util/json_util.h"

namespace qy::test {
namespace {

// A malformed literal makes json::parse throw, so a typo in a table fails its test with an
// exception. The text "null" gives the same null value as a default json().
json j(const char* text) { return json::parse(text); }

// The text must be an array, but its elements may have any type. Later tables use this to pass a
// bare string as a message.
std::vector<json> msgs(const char* text) { return j(text).get<std::vector<json>>(); }

TEST(TrimBaseUrl, RemovesBlanksThenEveryTrailingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.openai.com/v1", "https://api.openai.com/v1"},
      {"https://api.openai.com/v1/", "https://api.openai.com/v1"},
      {"https://api.openai.com/v1//", "https://api.openai.com/v1"},
      {"  https://h/v1/ \n", "https://h/v1"},
      {"https://h/v1 /", "https://h/v1 "},  // blanks before the slashes stay
      {"///", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_base_url(in), out) << in;
}

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a+b/c d", "a%2Bb%2Fc%20d"},
      {"k?=&#%", "k%3F%3D%26%23%25"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  // Each byte is encoded on its own with uppercase hex digits, so the two UTF-8 bytes C3 A9 give
  // two escapes. The percent sign is encoded too, which means encoding twice changes the text.
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

TEST(CopyRequestParameters, CopiesEveryOtherMemberWholeAndReplaces) {
  json body = {{"model", "m"}, {"keep", 1}};
  // Skipped names are matched by exact case: "model" is held back while "Model" goes through. A
  // null is a value like others here, so it replaces the 1 under "keep".
  copy_request_parameters(body, j(R"({"model":"x","Model":2,"keep":null,"n":[1,{"a":true}]})"), {"model"},
                          {EffortForms::flat_and_object});
  EXPECT_EQ(to_json_text(body), R"({"Model":2,"keep":null,"model":"m","n":[1,{"a":true}]})");
  // Parameters that are not an object have no members to copy, so the body must come out as it
  // went in.
  for (const char* not_object : {"null", "[1]", "\"text\"", "3"}) {
    json b = {{"model", "m"}};
    copy_request_parameters(b, j(not_object), {}, {EffortForms::flat_and_object});
    EXPECT_EQ(to_json_text(b), R"({"model":"m"})") << not_object;
  }
}

TEST(SafeModelPath, EncodesWhatWouldChangeTheAddressAndRefusesDotSegments) {
  const std::pair<const char*, const char*> ok[] = {
      {"models/gemini-1.5-pro", "models/gemini-1.5-pro"},
      {"fal-ai/flux/dev", "fal-ai/flux/dev"},
      {"fal-ai/flux-pro/v1.1-ultra", "fal-ai/flux-pro/v1.1-ultra"},
      {"models/a?key=x#f", "models/a%3Fkey=x%23f"},
      {"models/100%", "models/100%25"},
      {"models/a b\tc\n", "models/a%20b%09c%0A"},
      {"models/\xC3\xA9", "models/%C3%A9"},
      {"models/.hidden", "models/.hidden"},
  };
  // Slashes and the equals sign stay as they are, while "?" and "#" are encoded because they would
  // start the query or fragment. A "%" becomes "%25", so the id cannot bring in escapes of its
  // own.
  for (const auto& [in, out] : ok) {
    auto r = safe_model_path(in, in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out) << in;
  }
  // Only a whole segment of one or two dots is refused, at the start, middle or end of the path. A
  // name that merely begins with a dot, such as ".hidden" above, passes.
  for (const char* bad : {"models/..", "models/../tunedModels/x", "a/./b", ".", "..", "owner/.."}) {
    // The second argument is used just for the error text, so a caller can check a derived path
    // and still report the id the user gave.
    auto r = safe_model_path(bad, "the-id");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "Invalid model id 'the-id'.");
  }
}

TEST(OpenAiCompatible, AddressHeadersAndBody) {
  // The origin has to be in the environment before the request is built. Its two trailing slashes
  // must vanish, or the joined address would hold "///openai".
  setenv("QUILLORY_GROQ_ORIGIN", "https://groq.example//", 1);
  // The parameters try to replace "model" and "messages", and both attempts must lose to the
  // arguments. The temperature stays the string "0.5": values are copied, not converted.
  auto req = openai_chat_request("groq", "llama", "k", msgs(R"([{"role":"user","content":"hi"}])"),
                                 j(R"({"temperature":"0.5","model":"no","messages":[],"stream":false})"));
  unsetenv("QUILLORY_GROQ_ORIGIN");
  EXPECT_EQ(req.url, "https://groq.example/openai/v1/chat/completions");
  // This must be an ASSERT, because the next check indexes the first header and an empty vector
  // has none.
  ASSERT_EQ(req.headers.size(), 1u);
  EXPECT_EQ(req.headers[0], (std::pair<std::string, std::string>{"Authorization", "Bearer k"}));
  EXPECT_EQ(
      to_json_text(req.body),
      R"({"messages":[{"content":"hi","role":"user"}],"model":"llama","stream":false,"temperature":"0.5"})");

  // Null parameters add nothing, and an empty model name or message list is still written out
  // instead of being left off.
  auto bare = openai_chat_request("openai", "", "k", {}, json());
  EXPECT_EQ(to_json_text(bare.body), R"({"messages":[],"model":""})");
}

TEST(AnthropicMaxTokens, Table) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"null", 4096},
      {"{}", 4096},
      {R"({"max_tokens":"512"})", 4096},
      {R"({"max_tokens":512.9})", 512},
      {R"({"max_tokens":-3})", 0},
      {R"({"max_tokens":-0.5})", 0},
      {R"({"max_tokens":0})", 0},
      {R"({"max_tokens":1e300})", 18446744073709551615ull},
      {R"({"max_tokens":18446744073709551615})", 18446744073709551615ull},
      {R"({"maxTokens":800})", 800},
      {R"({"max_tokens":null,"maxTokens":800})", 4096},
      {R"({"max_tokens":100,"maxTokens":800})", 100},
  };
  // Fractions are cut, so 512.9 gives 512, negative numbers give 0, and 1e300 is held at the
  // largest uint64_t. Presence decides between the spellings: a null "max_tokens" hides
  // "maxTokens":800 and yields the default 4096, as does a number written as a string.
  for (const auto& [params, expected] : cases) EXPECT_EQ(anthropic_max_tokens(j(params)), expected) << params;
}

TEST(AnthropicMessages, RolesSystemTextAndContentForms) {
  struct Case {
    const char* messages;
    const char* expected_messages;
    // Empty text and no value differ here: a system message with empty content gives "", while a
    // list with no system message gives nullopt.
    std::optional<std::string> system;
  };
  const Case cases[] = {
      {R"([{"role":"system","content":"a"},{"role":"system","content":"b"},{"role":"user","content":"u"}])",
       R"([{"content":"u","role":"user"}])", "a\n\nb"},
      {R"([{"role":"system","content":"only"}])", "[]", "only"},
      {R"([{"role":"system","content":""}])", "[]", ""},
      {R"([{"role":"assistant","content":"x"},{"role":"Assistant","content":"y"},{"role":"tool","content":"z"}])",
       R"([{"content":"x","role":"assistant"},{"content":"y","role":"user"},{"content":"z","role":"user"}])",
       std::nullopt},
      {R"([{"content":[{"type":"text","text":"p"}]},{"role":"user","content":null},{"role":"user"},{"role":5,"content":7},"str"])",
       R"([{"content":"[{\"text\":\"p\",\"type\":\"text\"}]","role":"user"},{"content":"null","role":"user"},)"
       R"({"content":"","role":"user"},{"content":"7","role":"user"},{"content":"","role":"user"}])",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // System messages leave the list and their texts are joined by a blank line. Of the rest, only
    // the exact role "assistant" is kept and others become "user". Content that is not a string is
    // written as its JSON text, so null turns into "null" and 7 into "7", but missing content
    // becomes an empty string.
    auto out = anthropic_messages(msgs(c.messages));
    EXPECT_EQ(to_json_text(out.messages), c.expected_messages) << c.messages;
    EXPECT_EQ(out.system, c.system) << c.messages;
  }
}

TEST(Anthropic, AddressHeadersAndBody) {
  setenv("QUILLORY_ANTHROPIC_ORIGIN", "https://a.example", 1);
  // Each parameter shows a different outcome: "stop" is dropped, "top_k" is copied even as null,
  // and "maxTokens":9 arrives as "max_tokens":9.
  auto req = anthropic_chat_request("claude", "key", msgs(R"([{"role":"user","content":"hi"}])"),
                                    j(R"({"temperature":0.1,"top_k":null,"stop":["x"],"maxTokens":9})"));
  unsetenv("QUILLORY_ANTHROPIC_ORIGIN");
  EXPECT_EQ(req.url, "https://a.example/v1/messages");
  const std::vector<std::pair<std::string, std::string>> headers = {{"x-api-key", "key"},
                                                                    {"anthropic-version", "2023-06-01"}};
  // Comparing whole vectors fixes the order and number of the headers as well as their values.
  EXPECT_EQ(req.headers, headers);
  EXPECT_EQ(
      to_json_text(req.body),
      R"({"max_tokens":9,"messages":[{"content":"hi","role":"user"}],"model":"claude","temperature":0.1,"top_k":null})");
  // With no parameters the body still carries "max_tokens", filled with the default, and has no
  // "system" member because no system message was given.
  auto bare = anthropic_chat_request("m", "k", {}, json());
  EXPECT_EQ(to_json_text(bare.body), R"({"max_tokens":4096,"messages":[],"model":"m"})");
}

TEST(Gemini, ModelPathContentsAndGenerationConfig) {
  EXPECT_EQ(gemini_model_path("gemini-pro"), "models/gemini-pro");
  EXPECT_EQ(gemini_model_path("models/gemini-pro"), "models/gemini-pro");
  // The prefix test is case-sensitive, so "Models/x" counts as a bare name and gets "models/" put
  // in front.
  EXPECT_EQ(gemini_model_path("Models/x"), "models/Models/x");
  EXPECT_EQ(to_json_text(gemini_content_entry(j(R"({"role":"assistant","content":"a"})"))),
            R"({"parts":[{"text":"a"}],"role":"model"})");
  // Content that is not a string becomes empty text here, unlike in anthropic_messages, which
  // writes it out as JSON. A message that is no object at all gives the same entry.
  EXPECT_EQ(to_json_text(gemini_content_entry(j(R"({"role":"system","content":["x"]})"))),
            R"({"parts":[{"text":""}],"role":"user"})");
  EXPECT_EQ(to_json_text(gemini_content_entry(j("3"))), R"({"parts":[{"text":""}],"role":"user"})");

  const std::pair<const char*, const char*> configs[] = {
      {"null", R"({"contents":[]})"},
      {"{}", R"({"contents":[]})"},
      {R"({"seed":1})", R"({"contents":[]})"},
      {R"({"top_p":0.5,"topP":0.9})", R"({"contents":[],"generationConfig":{"topP":0.5}})"},
      {R"({"maxOutputTokens":100})", R"({"contents":[],"generationConfig":{"maxOutputTokens":100}})"},
      {R"({"max_tokens":"7","maxOutputTokens":100,"temperature":null})",
       R"({"contents":[],"generationConfig":{"maxOutputTokens":"7","temperature":null}})"},
  };
  for (const auto& [params, body] : configs) {
    // "generationConfig" appears only when a parameter it takes is present, so "seed" alone leaves
    // it out. The snake_case spelling wins: "top_p":0.5 beats "topP":0.9, and "max_tokens":"7"
    // beats 100 while staying a string.
    auto req = gemini_chat_request("g", "k", {}, j(params));
    ASSERT_TRUE(req);
    EXPECT_EQ(to_json_text(req->body), body) << params;
    // No header is expected because the key travels in the address.
    EXPECT_TRUE(req->headers.empty());
  }
}

TEST(Gemini, AddressWithEncodedKey) {
  setenv("QUILLORY_GOOGLE_ORIGIN", "https://g.example", 1);
  auto a = gemini_chat_request("gemini-2.0-flash", "AIza+b/c-d.e_f~g", {}, json());
  auto b = gemini_chat_request("models/gemini-2.0-flash", "AIza+b/c-d.e_f~g", {}, json());
  // The prefix makes this "models/../tunedModels/x", which the path check refuses. The error must
  // still quote the id without the prefix.
  auto bad = gemini_chat_request("../tunedModels/x", "k", {}, json());
  // Unset before the first ASSERT: a failing one returns from the test at once and would leave the
  // variable set for later tests in the process.
  unsetenv("QUILLORY_GOOGLE_ORIGIN");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->url,
            "https://g.example/v1beta/models/gemini-2.0-flash:generateContent?key=AIza%2Bb%2Fc-d.e_f~g");
  // An id with the prefix and one without it must lead to the same address, so the prefix is never
  // doubled.
  EXPECT_EQ(b->url, a->url);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid model id '../tunedModels/x'.");
}

TEST(Cohere, TopPBecomesP) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", R"({"messages":[],"model":"c"})"},
      {R"({"top_p":0.3,"p":0.7})", R"({"messages":[],"model":"c","p":0.7})"},
      {R"({"topP":0.4})", R"({"messages":[],"model":"c","p":0.4})"},
      {R"({"top_p":0.3,"topP":0.4,"temperature":1,"max_tokens":5,"model":"x"})",
       R"({"max_tokens":5,"messages":[],"model":"c","p":0.3,"temperature":1})"},
  };
  // Precedence runs "p", then "top_p", then "topP": 0.7 beats 0.3, and 0.3 beats 0.4. Whichever
  // wins is sent as "p", and neither longer name stays in the body.
  for (const auto& [params, body] : cases) {
    auto req = cohere_chat_request("c", "k", {}, j(params));
    EXPECT_EQ(to_json_text(req.body), body) << params;
  }
  setenv("QUILLORY_COHERE_ORIGIN", "https://c.example", 1);
  auto req = cohere_chat_request("c", "k", {}, json());
  unsetenv("QUILLORY_COHERE_ORIGIN");
  EXPECT_EQ(req.url, "https://c.example/v2/chat");
  EXPECT_EQ(req.headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer k"}}));
}

TEST(FalPrompt, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"role":"system","content":"s"},{"role":"user","content":"a"},{"role":"assistant","content":"b"},{"role":"user","content":"c"}])",
       "a\n\nc"},
      {R"([{"role":"system","content":"s"},{"role":"assistant","content":"last"}])", "last"},
      {R"([{"role":"assistant","content":"x"},{"role":"system","content":[1]}])", ""},
      {R"([{"role":"user","content":["part"]},{"role":"user","content":"text"}])", "text"},
      {R"([{"role":"User","content":"x"}])", "x"},  // no user message: the last content
      {R"(["plain"])", ""},
      {"[]", ""},
  };
  // User texts are joined by a blank line, skipping content that is not a string. Without a user
  // message only the last message counts: when its content is [1] the prompt is empty, and the
  // earlier "x" is not used.
  for (const auto& [messages, prompt] : cases) EXPECT_EQ(fal_prompt(msgs(messages)), prompt) << messages;
}

TEST(FalRunBody, Table) {
  struct Case {
    const char* model;
    const char* params;
    const char* body;
  };
  const Case cases[] = {
      {"fal-ai/flux/dev", R"({"input":{"seed":1,"prompt":"p"},"seed":2,"model":"m","messages":[]})",
       R"({"prompt":"P","seed":2})"},
      {"fal-ai/flux/dev", R"({"input":"text"})", R"({"prompt":"P"})"},
      {"fal-ai/flux/dev", R"({"input":{"input":{"steps":4,"cfg":1},"steps":8}})",
       R"({"cfg":1,"prompt":"P","steps":8})"},
      {"fal-ai/flux/dev", R"({"input":{"input":{"input":{"deep":1}}}})", R"({"deep":1,"prompt":"P"})"},
      {"fal-ai/flux/dev", R"({"input":{"input":"kept"}})", R"({"input":"kept","prompt":"P"})"},
      {"fal-ai/flux/dev", "[1,2]", R"({"prompt":"P"})"},
      {"fal-ai/flux/dev", R"({"images":["d1"],"image":"d2"})",
       R"({"image":"d2","images":["d1"],"prompt":"P"})"},
      {"fal-ai/flux-pro/kontext/EDIT", R"({"input":{"images":["d1","d2"],"image":"d3"}})",
       R"({"image_urls":["d1","d2","d3"],"prompt":"P"})"},
      {"fal-ai/x/image-to-image", R"({"image_urls":"u","image":"d"})",
       R"({"image_urls":["u","d"],"prompt":"P"})"},
      {"fal-ai/x/edit", R"({"image_urls":["u"],"images":"d"})", R"({"image_urls":"d","prompt":"P"})"},
      {"fal-ai/x/edit", R"({"image":null})", R"({"image_urls":[null],"prompt":"P"})"},
  };
  // Nested "input" objects are merged into one level with outer values winning, so "steps" 8 beats
  // 4 while "cfg" comes up from inside. The prompt argument replaces one in the parameters. For
  // the edit and image-to-image paths, "images" takes the place of "image_urls" and "image" is
  // then appended: ["d1","d2"] and "d3" give three entries. For flux/dev both stay as they are.
  for (const auto& c : cases)
    EXPECT_EQ(to_json_text(fal_run_body(j(c.params), c.model, "P")), c.body) << c.model << " " << c.params;
}

TEST(FalRun, PathAddressAndRefusals) {
  // Outer blanks and leading slashes both go, so the path can be put after the origin and a single
  // slash.
  EXPECT_EQ(fal_model_path(" /owner/model/edit "), "owner/model/edit");
  EXPECT_EQ(fal_model_path("//a"), "a");
  setenv("QUILLORY_FAL_RUN_ORIGIN", "https://run.example", 1);
  auto req =
      fal_run_request(" /fal-ai/flux/dev ", "k", msgs(R"([{"role":"user","content":" hi "}])"), json());
  unsetenv("QUILLORY_FAL_RUN_ORIGIN");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->url, "https://run.example/fal-ai/flux/dev");
  EXPECT_EQ(req->headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Key k"}}));
  // The prompt keeps its outer blanks; they matter only for deciding whether it is empty.
  EXPECT_EQ(to_json_text(req->body), R"({"prompt":" hi "})");

  auto blank = fal_run_request("m", "k", msgs(R"([{"role":"user","content":" \n\u3000"}])"), json());
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Prompt is empty.");
  // The dot segments sit in the middle of an otherwise ordinary path, so the check must look at
  // each segment and not just the start.
  auto escape =
      fal_run_request("fal-ai/../../admin", "k", msgs(R"([{"role":"user","content":"x"}])"), json());
  ASSERT_FALSE(escape);
  EXPECT_EQ(escape.error(), "Invalid model id 'fal-ai/../../admin'.");
}

}  // namespace
}  // namespace qy::test
