// chat_completion_invoke through the real dispatcher against the fake provider: the request of every
// kind exactly, the answer texts, and the text of every failure class.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "providers/provider_env.h"

namespace qy::test {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The system message matters because the kinds place it differently: the openai form keeps it in
// messages, anthropic lifts it to a top-level system field, google sends it as a first user turn,
// and fal leaves it out.
const char* const kMessages =
    R"([{"role":"system","content":"Be brief."},{"role":"user","content":"Say hi"}])";
const char* const kParameters = R"({"max_tokens":64,"temperature":0.2,"top_p":0.9})";
// The body is compared as text, so key order counts: the keys stand in alphabetical order at every
// level. MODEL marks the place that openai_body fills.
const std::string kOpenAiBody =
    R"({"max_tokens":64,"messages":[{"content":"Be brief.","role":"system"},{"content":"Say hi","role":"user"}],)"
    R"("model":"MODEL","temperature":0.2,"top_p":0.9})";

// Works on a copy, so the template stays whole for the next row. The search is case-sensitive and
// finds the value MODEL, not the key "model"; 5 is the length of that mark.
std::string openai_body(const std::string& model) {
  std::string b = kOpenAiBody;
  b.replace(b.find("MODEL"), 5, model);
  return b;
}

// path and target differ where a query is sent: the google row is routed by path alone, while its
// target also carries the key parameter.
struct KindCase {
  std::string kind;
  std::string model;
  std::string key;
  std::string parameters;
  std::string path;  // where the fake answers
  std::string fixture;
  std::string target;  // what the fake must receive, query included
  // Matched by exact value, while the names in absent must be missing from the request whatever
  // their value.
  Headers present;
  std::vector<std::string> absent;
  std::string body;
  // Written as shown() gives it, with N where the measured latency stands, since that number
  // changes from run to run.
  std::string answer;
};

using ChatCommand = ProviderCommandTest;

TEST_F(ChatCommand, EveryKindSendsItsExactRequestAndReadsItsAnswer) {
  const Headers json_type = {{"Content-Type", "application/json"}};
  // Takes the list by value and appends the content type to that copy. The google row uses
  // json_type alone, because its key goes into the URL and not into a header.
  auto with = [&](Headers h) {
    h.insert(h.end(), json_type.begin(), json_type.end());
    return h;
  };
  // The bearer kinds must not also send the headers that anthropic uses. Expect is one that an
  // HTTP client can add to a POST by itself.
  const std::vector<std::string> no_other_keys = {"x-api-key", "anthropic-version", "Expect"};
  // fal's answer carries the whole reply as a JSON string; json(text).dump() in its row adds the
  // quotes and escapes.
  const std::string fal_fixture = FakeProvider::fixture("fal_image.json");
  // The rows differ in more than address and key. cohere gets top_p 0.9 as p. google gets
  // max_tokens and top_p as maxOutputTokens and topP under generationConfig, and its key
  // percent-encoded, + as %2B and / as %2F. For fal the contents of input move to the top level,
  // num_images stays, model is dropped and the user's text becomes prompt.
  const KindCase cases[] = {
      {"openai", "gpt-4o-mini", "sk-openai", kParameters, "/v1/chat/completions", "openai_chat.json",
       "/v1/chat/completions", with({{"Authorization", "Bearer sk-openai"}}), no_other_keys,
       openai_body("gpt-4o-mini"), R"(ok {"text":"Hello! How can I assist you today?","latency_ms":N})"},
      {"openrouter", "deepseek/deepseek-r1", "sk-or", kParameters, "/api/v1/chat/completions",
       "openrouter_chat_reasoning.json", "/api/v1/chat/completions",
       with({{"Authorization", "Bearer sk-or"}}), no_other_keys, openai_body("deepseek/deepseek-r1"),
       R"(ok {"text":"Hi there. Short and sweet.","latency_ms":N})"},
      {"xai", "grok-4-0709", "xai-key", kParameters, "/v1/chat/completions", "xai_chat.json",
       "/v1/chat/completions", with({{"Authorization", "Bearer xai-key"}}), no_other_keys,
       openai_body("grok-4-0709"), R"(ok {"text":"Hi! Grok here.","latency_ms":N})"},
      {"deepseek", "deepseek-reasoner", "ds-key", kParameters, "/v1/chat/completions",
       "deepseek_chat_reasoning.json", "/v1/chat/completions", with({{"Authorization", "Bearer ds-key"}}),
       no_other_keys, openai_body("deepseek-reasoner"), R"(ok {"text":"Hello!","latency_ms":N})"},
      {"mistral", "magistral-medium-latest", "ms-key", kParameters, "/v1/chat/completions",
       "mistral_chat_array_content.json", "/v1/chat/completions", with({{"Authorization", "Bearer ms-key"}}),
       no_other_keys, openai_body("magistral-medium-latest"), R"(ok {"text":"Bonjour !","latency_ms":N})"},
      {"groq", "llama-3.3-70b-versatile", "gsk", kParameters, "/openai/v1/chat/completions", "groq_chat.json",
       "/openai/v1/chat/completions", with({{"Authorization", "Bearer gsk"}}), no_other_keys,
       openai_body("llama-3.3-70b-versatile"), R"(ok {"text":"Hey! Fast enough?","latency_ms":N})"},
      {"perplexity", "sonar", "pplx", kParameters, "/chat/completions", "perplexity_chat.json",
       "/chat/completions", with({{"Authorization", "Bearer pplx"}}), no_other_keys, openai_body("sonar"),
       R"(ok {"text":"Hello [1].","latency_ms":N})"},
      {"anthropic",
       "claude-sonnet-4-20250514",
       "sk-ant",
       kParameters,
       "/v1/messages",
       "anthropic_messages_thinking.json",
       "/v1/messages",
       with({{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}}),
       {"Authorization"},
       R"({"max_tokens":64,"messages":[{"content":"Say hi","role":"user"}],"model":"claude-sonnet-4-20250514",)"
       R"("system":"Be brief.","temperature":0.2,"top_p":0.9})",
       R"(ok {"text":"Hi!\nAnything else?","latency_ms":N})"},
      {"google",
       "gemini-2.0-flash",
       "AIza+k/ey",
       kParameters,
       "/v1beta/models/gemini-2.0-flash:generateContent",
       "gemini_generate_content.json",
       "/v1beta/models/gemini-2.0-flash:generateContent?key=AIza%2Bk%2Fey",
       json_type,
       {"Authorization", "x-api-key"},
       R"({"contents":[{"parts":[{"text":"Be brief."}],"role":"user"},{"parts":[{"text":"Say hi"}],"role":"user"}],)"
       R"("generationConfig":{"maxOutputTokens":64,"temperature":0.2,"topP":0.9}})",
       R"(ok {"text":"Hello there!\nHow can I help?","latency_ms":N})"},
      {"cohere", "command-a-03-2025", "co-key", kParameters, "/v2/chat", "cohere_chat_v2.json", "/v2/chat",
       with({{"Authorization", "Bearer co-key"}}), no_other_keys,
       R"({"max_tokens":64,"messages":[{"content":"Be brief.","role":"system"},{"content":"Say hi","role":"user"}],)"
       R"("model":"command-a-03-2025","p":0.9,"temperature":0.2})",
       R"(ok {"text":"Hello, friend.","latency_ms":N})"},
      {"fal", "fal-ai/flux/dev", "fal-key",
       R"({"input":{"image_size":"square_hd"},"num_images":2,"model":"x"})", "/fal-ai/flux/dev",
       "fal_image.json", "/fal-ai/flux/dev", with({{"Authorization", "Key fal-key"}}), no_other_keys,
       R"({"image_size":"square_hd","num_images":2,"prompt":"Say hi"})",
       "ok {\"text\":\"url: https://v3.fal.media/files/penguin/XPDDmGNcpX-nsPBLJJ4aV.png\",\"latency_ms\":N,"
       "\"fal_raw_json\":" +
           json(fal_fixture).dump() + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Both resets are needed because the rows share one fake: requests left over would break the
    // count of one below, and openai, xai, deepseek and mistral use the same path with different
    // replies.
    fake_.clear();
    fake_.clear_routes();
    FakeReply reply = FakeReply::json(FakeProvider::fixture(c.fixture));
    // Holding the reply gives latency_ms a known lower bound, which is checked separately because
    // shown() hides the number.
    reply.hold_ms = 30;
    fake_.on("POST", c.path, reply);
    const auto id = add_provider(c.kind, c.key);
    auto r = chat(id, c.model, json::parse(kMessages), json::parse(c.parameters));
    EXPECT_EQ(shown(r), c.answer);
    // A failed call has already been reported by the comparison above; the guard keeps it from
    // being dereferenced.
    if (r) {
      EXPECT_GE(json::parse(*r).at("latency_ms").get<uint64_t>(), 30u);
    }
    const auto got = fake_.requests();
    // ASSERT and not EXPECT, because got[0] does not exist in an empty list. Exactly one also
    // means that nothing was sent twice.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, c.target);
    for (const auto& [name, value] : c.present) EXPECT_EQ(got[0].header(name), value) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(got[0].header(name)) << name;
    EXPECT_EQ(got[0].body, c.body);
  }
}

// A blocked google prompt is an answer with empty text, not an error. The fal rows leave answer
// empty, since their text and raw reply are checked field by field instead of through shown().
TEST_F(ChatCommand, OtherReplyShapesOfTheKinds) {
  struct Case {
    const char* kind;
    const char* path;
    std::string reply;
    std::string answer;
  };
  const Case cases[] = {
      {"google", "/v1beta/models/m:generateContent",
       FakeProvider::fixture("gemini_prompt_feedback_blocked.json"), R"(ok {"text":"","latency_ms":N})"},
      {"fal", "/m", FakeProvider::fixture("fal_llm.json"), ""},
      {"fal", "/m", FakeProvider::fixture("fal_video.json"), ""},
      {"fal", "/m", FakeProvider::fixture("fal_audio_data.json"), ""},
  };
  // One entry for each fal row, in the same order. In the last one the text keeps its surrounding
  // spaces and the audio URL follows on a line of its own.
  const char* fal_texts[] = {"Hi! I'm a model on fal.",
                             "url: https://v3.fal.media/files/zebra/uNCLHBNumZ9VMG5e4wZMf_output.mp4",
                             "  A short chime.  \naudio_url: data:audio/wav;base64,"
                             "UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgAZGF0YQAAAAA="};
  // Counts fal rows, not loop passes: the google row comes first, and the fal row after it still
  // reads entry 0.
  int fal_row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    fake_.clear_routes();
    fake_.on("POST", c.path, FakeReply::json(c.reply));
    auto r = chat(add_provider(c.kind, "k"), "m");
    if (std::string(c.kind) == "fal") {
      ASSERT_TRUE(r) << r.error();
      const auto out = json::parse(*r);
      EXPECT_EQ(out.at("text"), fal_texts[fal_row++]);
      EXPECT_EQ(out.at("fal_raw_json"), c.reply);
    } else {
      EXPECT_EQ(shown(r), c.answer);
    }
  }
}

// Shared by the openai and the fal failure tests. expected begins with the "error " that shown()
// puts before an error text; the fal test also reads a closing * as "more text follows".
struct FailureCase {
  const char* name;
  FakeReply reply;
  std::string expected;  // "@" stands for the fake's origin
  // Sends the row through short_limit_invoker(), so that a reply which does not finish in time
  // ends in a time-out.
  bool short_limit = false;
};

std::string at_origin(std::string text, const std::string& origin) {
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + origin.size()))
    text.replace(at, 1, origin);
  return text;
}

// The body goes out as given, so it may be HTML, two documents or broken UTF-8.
FakeReply reply_of(std::string body, int status = 200) { return FakeReply::json(std::move(body), status); }

// The document would be a good answer if it arrived whole. It stops at 6, well before its end, and
// the connection closes after close_ms; with -1 the fake leaves it open and the caller's time
// limit has to end the call.
FakeReply cut_reply(int status, int close_ms = 20) {
  FakeReply r = FakeReply::json(R"({"choices":[{"message":{"content":"cut short"}}]})", status);
  r.stall_after = 6;
  r.stall_close_ms = close_ms;
  return r;
}

// A refusal gives its status line and body, or nothing after the colon if the body broke off. A
// 200 must be complete, valid JSON in valid UTF-8, and JSON of an unexpected shape is still an
// answer, with empty text.
TEST_F(ChatCommand, FailureClassesOfTheChatKinds) {
  const std::string unauthorized = FakeProvider::fixture("openai_error_401.json");
  FakeReply held = reply_of("{}");
  // Longer than the 2500 ms bound below, so a call that waited for this reply would fail that
  // check.
  held.hold_ms = 3000;
  FakeReply stalled = cut_reply(200, -1);
  // Invalid UTF-8 is treated in two ways: in a refusal the byte FF becomes U+FFFD, the bytes EF BF
  // BD, while in a 200 the pair C3 28, a two-byte lead without its continuation byte, fails the
  // decoding. The redirect row points the path at itself, so the call ends when the client stops
  // following.
  const FailureCase cases[] = {
      {"404 with an empty body", reply_of("", 404), "error chat failed (404 Not Found): "},
      {"401 with its body", reply_of(unauthorized, 401),
       "error chat failed (401 Unauthorized): " + unauthorized},
      {"429", reply_of(FakeProvider::fixture("anthropic_error_429.json"), 429),
       "error chat failed (429 Too Many Requests): " + FakeProvider::fixture("anthropic_error_429.json")},
      {"599 without a reason phrase", reply_of("upstream gone", 599),
       "error chat failed (599 <unknown status code>): upstream gone"},
      {"503 with invalid UTF-8", reply_of("bad \xFF byte", 503),
       "error chat failed (503 Service Unavailable): bad \xEF\xBF\xBD byte"},
      {"500 whose body breaks off", cut_reply(500), "error chat failed (500 Internal Server Error): "},
      {"200 with an empty body", reply_of(""), "error error decoding response body"},
      {"200 that is not JSON", reply_of("<html>ok</html>"), "error error decoding response body"},
      {"200 with two documents", reply_of("{} {}"), "error error decoding response body"},
      {"200 with invalid UTF-8", reply_of("{\"choices\":\"\xC3\x28\"}"),
       "error error decoding response body"},
      {"200 nested too deep", reply_of(std::string(5000, '[') + std::string(5000, ']')),
       "error error decoding response body"},
      {"200 whose body breaks off", cut_reply(200), "error request or response body error"},
      {"200 of another shape", reply_of(R"({"choices":[{"message":{"content":{"text":"x"}}}]})"),
       R"(ok {"text":"","latency_ms":N})"},
      {"200 that is a bare string", reply_of(R"("hello")"), R"(ok {"text":"","latency_ms":N})"},
      {"redirect loop", FakeReply::redirect(307, "/v1/chat/completions"),
       "error error following redirect for url (@/v1/chat/completions)"},
      {"time-out before the head", held, "error error sending request for url (@/v1/chat/completions)", true},
      {"time-out during the body", stalled, "error request or response body error", true},
  };
  const auto id = add_provider("openai", "sk-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.clear_routes();
    fake_.on("POST", "/v1/chat/completions", c.reply);
    const json input = {{"providerId", id},
                        {"modelId", "m"},
                        {"messages", json::parse(R"([{"role":"user","content":"hi"}])")},
                        {"parameters", json::object()}};
    // Both invokers are given the same provider id, so they must see the same stored providers.
    Invoker& inv = c.short_limit ? short_limit_invoker() : invoker_;
    const auto start = std::chrono::steady_clock::now();
    auto r = inv.call("chat_completion_invoke", {{"input", input}});
    EXPECT_EQ(shown(r), at_origin(c.expected, fake_.origin()));
    if (c.short_limit) {
      // Shows that the time limit ended the call: the held reply takes 3000 ms, and the stalled
      // one is not closed by the fake.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    }
  }
}

// The port refuses connections, so the call fails before a request is sent. The error text still
// names the full URL, built from the origin set here.
TEST_F(ChatCommand, RefusedConnection) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port());
  // Has to come before the call, which builds its URL from this variable; the last argument, 1,
  // replaces a value already set.
  setenv("QUILLORY_OPENAI_ORIGIN", origin.c_str(), 1);
  auto r = chat(add_provider("openai", "k"));
  EXPECT_EQ(shown(r), "error error sending request for url (" + origin + "/v1/chat/completions)");
}

// The two kinds stand for the two key headers, Authorization and x-api-key. The redirected request
// must still arrive, but without either.
TEST_F(ChatCommand, KeyDoesNotFollowARedirectToAnotherHost) {
  // A second fake with an origin of its own, so a request that reaches it has come through the
  // redirect.
  FakeProvider elsewhere;
  elsewhere.on("POST", "/landing", FakeReply::json(FakeProvider::fixture("openai_chat.json")));
  fake_.on("POST", "/v1/chat/completions", FakeReply::redirect(308, elsewhere.origin() + "/landing"));
  fake_.on("POST", "/v1/messages", FakeReply::redirect(307, elsewhere.origin() + "/landing"));
  for (const char* kind : {"openai", "anthropic"}) {
    SCOPED_TRACE(kind);
    // Drops the request of the kind before. The /landing route has to survive this, as it is set
    // once above the loop.
    elsewhere.clear();
    // anthropic also gets an openai-shaped reply here, so success is checked but not the text.
    auto r = chat(add_provider(kind, "SECRET-KEY"));
    ASSERT_TRUE(r) << r.error();
    const auto got = elsewhere.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].header("Authorization"));
    EXPECT_FALSE(got[0].header("x-api-key"));
    // Goes through every header that arrived, so the key is also found under another name or
    // inside a longer value such as "Bearer SECRET-KEY".
    for (const auto& [name, value] : got[0].headers)
      EXPECT_EQ(value.find("SECRET"), std::string::npos) << name;
    EXPECT_EQ(got[0].method, "POST");  // 307 and 308 keep the request
  }
}

// These kinds send the key as a header value, where \r\n would end the header and turn the rest,
// X-Injected: 1, into a header of its own. Building the request has to fail instead.
TEST_F(ChatCommand, KeyWithALineBreakSendsNothing) {
  for (const char* kind : {"openai", "anthropic", "cohere", "fal"}) {
    SCOPED_TRACE(kind);
    auto r = chat(add_provider(kind, "sk-abc\r\nX-Injected: 1"));
    EXPECT_EQ(shown(r), "error builder error");
  }
  // The fake is not cleared inside the loop, so zero covers all four kinds.
  EXPECT_EQ(fake_.request_count(), 0u);
}

// google's key travels in the URL query and network errors quote the URL, so several ways of
// failing are tried. The key is plain letters, so percent-encoding cannot hide it from the search.
TEST_F(ChatCommand, GeminiKeyNeverShowsInAnErrorText) {
  const std::string key = "AIzaSECRET";
  const auto id = add_provider("google", key);
  FakeReply held = reply_of("{}");
  held.hold_ms = 3000;
  const std::string path = "/v1beta/models/m:generateContent";
  // In order: a time-out, a redirect whose own URL holds the key, a body that breaks off, a body
  // that is not JSON, and a refusal with its text.
  const FakeReply replies[] = {held, FakeReply::redirect(307, path + "?key=" + key), cut_reply(200),
                               reply_of("not json"),
                               reply_of(FakeProvider::fixture("gemini_error_400.json"), 400)};
  for (const auto& reply : replies) {
    fake_.clear_routes();
    fake_.on("POST", path, reply);
    // Without the short limit the held reply would arrive after 3000 ms and the time-out text
    // would go unchecked.
    auto r = short_limit_invoker().call(
        "chat_completion_invoke",
        {{"input",
          {{"providerId", id}, {"modelId", "m"}, {"messages", json::array()}, {"parameters", nullptr}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().find(key), std::string::npos) << r.error();
  }
  // The provider has already been used with the fake's origin, so the variable has to be read at
  // the time of the call.
  setenv("QUILLORY_GOOGLE_ORIGIN", ("http://127.0.0.1:" + std::to_string(closed_port())).c_str(), 1);
  auto refused = chat(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().find(key), std::string::npos) << refused.error();
  // The closing parenthesis directly after :generateContent shows that the URL is still named and
  // that just its query is cut off.
  EXPECT_NE(refused.error().find(":generateContent)"), std::string::npos) << refused.error();
}

TEST_F(ChatCommand, ChecksBeforeAnyRequest) {
  const std::string unknown_text =
      "error Unknown provider kind 'claude'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, "
      "mistral, "
      "cohere, groq, perplexity.";
  const auto without_key = add_provider("openai", std::nullopt);
  // Spaces alone count as no key.
  const auto empty_key = add_provider("openai", "   ");
  const auto old_kind = add_provider("openai", "k");
  // The provider is added with a known kind, which is then replaced in the store by one outside
  // the table. The error text trims it: " claude\t" is shown as 'claude'.
  store_kind(old_kind, " claude\t");
  // This provider has neither a key nor a known kind. The expected text is the one about the kind,
  // so the kind is checked before the key.
  const auto old_kind_no_key = add_provider("openai", std::nullopt);
  store_kind(old_kind_no_key, "claude");
  const auto fal = add_provider("fal", "k");
  const auto gemini = add_provider("google", "k");

  EXPECT_EQ(shown(chat("no-such-id")), "error Provider not found");
  EXPECT_EQ(shown(chat(without_key)), "error API key is required. Add a key in Providers and save.");
  EXPECT_EQ(shown(chat(empty_key)), "error API key is required. Add a key in Providers and save.");
  EXPECT_EQ(shown(chat(old_kind)), unknown_text);
  EXPECT_EQ(shown(chat(old_kind_no_key)), unknown_text);
  // fal gets a single prompt made from the messages. Blank text here, and content without text in
  // the next call, leave nothing to send.
  EXPECT_EQ(shown(chat(fal, "fal-ai/flux/dev", json::parse(R"([{"role":"user","content":" \n "}])"))),
            "error Prompt is empty.");
  EXPECT_EQ(shown(chat(fal, "fal-ai/flux/dev", json::parse(R"([{"role":"assistant","content":[1]}])"))),
            "error Prompt is empty.");
  // The model id becomes part of the URL path, where a .. segment would lead away from the model's
  // own endpoint.
  EXPECT_EQ(shown(chat(fal, "fal-ai/../admin")), "error Invalid model id 'fal-ai/../admin'.");
  EXPECT_EQ(shown(chat(gemini, "..")), "error Invalid model id '..'.");
  EXPECT_EQ(shown(invoker_.call("chat_completion_invoke", json::object())),
            "error invalid args `input` for command `chat_completion_invoke`: command chat_completion_invoke "
            "missing "
            "required key input");
  // Nothing clears the fake in this test, so zero covers every call above.
  EXPECT_EQ(fake_.request_count(), 0u);
}

// fal differs from the chat kinds in two classes: a 200 that is not JSON gives "Invalid JSON" with
// a detail, and a 500 whose body breaks off gives the body error, where a chat kind still names
// the status.
TEST_F(ChatCommand, FalFailureClasses) {
  const std::string unprocessable = FakeProvider::fixture("fal_error_422.json");
  const FailureCase cases[] = {
      {"422 with its body", reply_of(unprocessable, 422),
       "error fal request failed (422 Unprocessable Entity): " + unprocessable},
      {"599", reply_of("x", 599), "error fal request failed (599 <unknown status code>): x"},
      {"200 not JSON", reply_of("not json"), "error Invalid JSON: *"},
      {"200 empty", reply_of(""), "error Invalid JSON: *"},
      {"200 body breaks off", cut_reply(200), "error request or response body error"},
      {"500 body breaks off", cut_reply(500), "error request or response body error"},
  };
  const auto id = add_provider("fal", "k");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.clear_routes();
    fake_.on("POST", "/fal-ai/flux/dev", c.reply);
    const std::string got = shown(chat(id, "fal-ai/flux/dev"));
    // back() needs a text that is not empty. "error Invalid JSON: *" is cut to "error Invalid
    // JSON: ", and the result must go on past it; the wording of the detail is left open.
    if (c.expected.back() == '*') {
      const std::string prefix = c.expected.substr(0, c.expected.size() - 1);
      EXPECT_EQ(got.substr(0, prefix.size()), prefix);
      EXPECT_GT(got.size(), prefix.size()) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
  // The raw text is what arrived, invalid UTF-8 read as U+FFFD, not written anew.
  fake_.clear_routes();
  // The byte E9 alone is not valid UTF-8; a chat kind refuses such a 200, fal reads it. The spaces
  // around the colon would be lost if the parsed value were written out again.
  fake_.on("POST", "/fal-ai/flux/dev", reply_of("{ \"output\" : \"caf\xE9\" }"));
  auto r = chat(id, "fal-ai/flux/dev");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::parse(*r).at("fal_raw_json"), "{ \"output\" : \"caf\xEF\xBF\xBD\" }");
  EXPECT_EQ(json::parse(*r).at("text"), "caf\xEF\xBF\xBD");
}

// Valid JSON of an odd shape, depth or size has to end as an answer whose text is a string, even
// where the reply holds no usable text.
TEST_F(ChatCommand, RepliesOfAnyShapeNeverCrashOrHang) {
  const std::string huge(4u << 20, 'x');
  std::string deep_fal;
  // Builds {"text":{"text":..."bottom"}} 120 levels deep, closed by as many braces below. This
  // depth must be accepted, while the kind table test expects 200 nested arrays to be refused.
  for (int i = 0; i < 120; ++i) deep_fal += "{\"text\":";
  deep_fal += "\"bottom\"" + std::string(120, '}');
  struct Case {
    const char* kind;
    const char* path;
    std::string reply;
  };
  const Case cases[] = {
      {"openai", "/v1/chat/completions", R"({"choices":[{"message":{"content":")" + huge + R"("}}]})"},
      {"openai", "/v1/chat/completions",
       R"({"choices":[{"message":[],"text":[]}],"x":)" + std::string(100, '[') + std::string(100, ']') + "}"},
      {"anthropic", "/v1/messages", R"({"content":[{"type":"text","text":null},{"type":1},7,"s"]})"},
      {"google", "/v1beta/models/m:generateContent", R"({"candidates":[{"content":{"parts":"x"}}, null]})"},
      {"cohere", "/v2/chat", R"({"message":{"content":[{"type":"text","text":{"a":1}}]}})"},
      {"fal", "/m", deep_fal},
      {"fal", "/m", R"({"images":[{"url":")" + huge + R"("}],"text":")" + huge + R"("})"},
      {"fal", "/m", R"([1,"two",{"url":"https://x"},null])"},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because two of the replies are longer than 4 MiB.
    SCOPED_TRACE(std::string(c.kind) + " " + c.reply.substr(0, 60));
    fake_.clear_routes();
    fake_.on("POST", c.path, reply_of(c.reply));
    auto r = chat(add_provider(c.kind, "k"), "m");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(json::parse(*r).at("text").is_string());
  }
}

TEST_F(ChatCommand, ManyCallsRunSideBySideAndStorageStaysResponsive) {
  constexpr int kCalls = 50;
  FakeReply held = FakeReply::json(FakeProvider::fixture("openai_chat.json"));
  // Leaves time to start all the calls and list the providers before the first answer is due.
  held.hold_ms = 500;
  fake_.on("POST", "/v1/chat/completions", held);
  const auto id = add_provider("openai", "k");

  // Guards both counters, which the callbacks change while the test reads them.
  std::mutex m;
  std::condition_variable cv;
  int answered = 0, succeeded = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    // The callback refers to the locals above, so they have to outlive all 50 answers; the wait
    // below sees to that.
    CommandCall call{
        "chat_completion_invoke",
        json{{"input",
              {{"providerId", id}, {"modelId", "m"}, {"messages", json::array()}, {"parameters", nullptr}}}},
        [&](Result<JsonText> r) {
          std::lock_guard lock(m);
          ++answered;
          if (r) ++succeeded;
          // Notified with the lock held, so the waiting test cannot see the last answer and
          // destroy cv before this call is done.
          cv.notify_all();
        }};
    ASSERT_TRUE(dispatch_command(invoker_.host(), std::move(call)));
  }
  // A storage command on the main thread answers while every chat call is still waiting on the network.
  auto listed = invoker_.call("providers_list");
  {
    // The lock ends with this block: the same mutex is locked again below, and the callbacks need
    // it to count.
    std::lock_guard lock(m);
    EXPECT_EQ(answered, 0);
  }
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_NE(listed->find(id), std::string::npos);

  std::unique_lock lock(m);
  // Waiting gives the lock up, so the callbacks can count, and the condition also covers answers
  // that came before the wait. The 20 s limit turns a lost answer into a failure instead of a
  // hang.
  ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return answered == kCalls; }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(succeeded, kCalls);
  // One after the other would take 25 s; side by side they end together after about one hold.
  EXPECT_LT(elapsed, 3s);
  EXPECT_EQ(fake_.request_count(), static_cast<size_t>(kCalls));
}

// The state lives until its calls are over: a host that ends one first waits for every call still on
// the network, so no reply or callback can reach a state that is gone.
TEST_F(ChatCommand, AStateEndsOnlyAfterItsCallsInFlight) {
  FakeReply held = FakeReply::json(FakeProvider::fixture("openai_chat.json"));
  held.hold_ms = 300;
  fake_.on("POST", "/v1/chat/completions", held);
  // Its own invoker, so that the test can end it early. The provider is added through it as well,
  // to be in the state that these calls use.
  auto invoker = std::make_unique<Invoker>();
  auto added = invoker->call("providers_upsert",
                             {{"input", {{"name", "P"}, {"providerKind", "openai"}, {"apiKey", "k"}}}});
  ASSERT_TRUE(added) << added.error();
  const auto id = json::parse(*added)["id"].get<std::string>();

  std::atomic<int> answers{0};
  for (int i = 0; i < 5; ++i) {
    CommandCall call{
        "chat_completion_invoke",
        json{{"input",
              {{"providerId", id}, {"modelId", "m"}, {"messages", json::array()}, {"parameters", nullptr}}}},
        [&](Result<JsonText> r) {
          // A call cut short by the ending state would arrive as an error, so success shows that
          // its reply was waited for.
          EXPECT_TRUE(r) << r.error();
          ++answers;
        }};
    ASSERT_TRUE(dispatch_command(invoker->host(), std::move(call)));
  }
  // Makes sure the calls are still open; had they been answered already, the check after the reset
  // would prove nothing.
  EXPECT_EQ(answers.load(), 0);
  // Has to block until the held replies are in and the callbacks have run, since the next line
  // reads the count without waiting.
  invoker.reset();
  EXPECT_EQ(answers.load(), 5);
}

}  // namespace
}  // namespace qy::test
