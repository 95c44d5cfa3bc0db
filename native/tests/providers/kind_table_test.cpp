// The kind table against the catalogue, each row's request and reply form, and the readers of every row
// over replies of any shape: an answer or an error text, never an exception.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "providers/fal.h"
#include "providers/kind_table.h"
#include "providers/provider_env.h"
#include "store/commands.h"
#include "store/provider_kinds.h"
#include "util/json_util.h"
#include "util/text.h"

namespace qy::test {
namespace {

// Read from the catalogue itself, so a kind added there is tested without a change here.
std::vector<std::string> catalogue_ids() {
  std::vector<std::string> ids;
  for (const auto& k : json::parse(*provider_kinds_list())) ids.push_back(k["id"].get<std::string>());
  return ids;
}

// Goes both ways: each catalogue id must find a row, and each row must be unique and known to the
// catalogue. The equal counts at the end then also rule out an id listed twice.
TEST(KindTable, EveryCatalogueKindHasExactlyOneRowAndNoRowIsOutsideIt) {
  const auto ids = catalogue_ids();
  // With an empty catalogue the loop below would pass without checking anything.
  ASSERT_FALSE(ids.empty());
  for (const auto& id : ids) {
    const ProviderKind* row = find_provider_kind(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->id, id);
    // The other tests call through these pointers without a check, so a row that leaves one unset
    // has to fail here.
    EXPECT_TRUE(row->chat_request && row->answer_text && row->read_chat && row->read_models && row->list_models)
        << id;
  }
  std::set<std::string> rows;
  for (const auto& row : provider_kind_rows()) {
    // insert() reports false in second when the id is already in the set.
    EXPECT_TRUE(rows.insert(std::string(row.id)).second) << "two rows for " << row.id;
    EXPECT_TRUE(normalize_provider_kind(row.id)) << row.id << " is not in the catalogue";
  }
  EXPECT_EQ(rows.size(), ids.size());
}

// Finding a row is exact, with no trimming or change of case. Normalizing trims first, but it does
// not fold case either, so "OpenAI" stays unknown.
TEST(KindTable, OnlyExactIdsFindARowAndUnknownKindsKeepTheirText) {
  const std::string hint =
      "'. Use: openai, openrouter, anthropic, google, fal, xai, deepseek, mistral, cohere, groq, perplexity.";
  for (const char* not_an_id : {" openai", "OpenAI", "fal ", "", "claude", "open ai"})
    EXPECT_EQ(find_provider_kind(not_an_id), nullptr) << not_an_id;
  // The second text is what the error quotes after trimming, which includes the no-break space
  // U+00A0 and the ideographic space U+3000.
  const std::pair<const char*, const char*> unknown[] = {
      {"OpenAI", "OpenAI"}, {" claude\t", "claude"}, {"   ", ""}, {"\u00a0azure\u3000", "azure"}, {"gemini", "gemini"},
  };
  for (const auto& [kind, shown_as] : unknown) {
    auto r = normalize_provider_kind(kind);
    ASSERT_FALSE(r) << kind;
    EXPECT_EQ(r.error(), "Unknown provider kind '" + std::string(shown_as) + hint) << kind;
  }
  EXPECT_EQ(unknown_provider_kind_text("x"), "Unknown provider kind 'x" + hint);
}

// Each row's request for one fixed call: where it goes, with which headers, and the reply form it reads.
TEST(KindTable, EachRowBuildsItsKindsRequestAndReadsItsReplyForm) {
  // With the same origin for every kind, the URLs below differ just by what each row adds. It has
  // to be set before a request is built.
  for (const char* name : kOriginSettings) setenv(name, "https://h.example", 1);
  struct Case {
    const char* kind;
    const char* url;
    std::vector<std::string> header_names;
    bool raw_reply;
  };
  const Case cases[] = {
      {"openai", "https://h.example/v1/chat/completions", {"Authorization"}, false},
      {"openrouter", "https://h.example/api/v1/chat/completions", {"Authorization"}, false},
      {"xai", "https://h.example/v1/chat/completions", {"Authorization"}, false},
      {"deepseek", "https://h.example/v1/chat/completions", {"Authorization"}, false},
      {"mistral", "https://h.example/v1/chat/completions", {"Authorization"}, false},
      {"groq", "https://h.example/openai/v1/chat/completions", {"Authorization"}, false},
      {"perplexity", "https://h.example/chat/completions", {"Authorization"}, false},
      {"anthropic", "https://h.example/v1/messages", {"x-api-key", "anthropic-version"}, false},
      {"google", "https://h.example/v1beta/models/m:generateContent?key=k", {}, false},
      {"cohere", "https://h.example/v2/chat", {"Authorization"}, false},
      {"fal", "https://h.example/m", {"Authorization"}, true},
  };
  const std::vector<json> messages = {json{{"role", "user"}, {"content", "hi"}}};
  // One openai-shaped body serves every row. The other readers need not find text in it, but they
  // must still return an answer.
  net::HttpResponse ok;
  ok.status = 200;
  ok.body = R"({"choices":[{"message":{"content":"c"}}]})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const ProviderKind* row = find_provider_kind(c.kind);
    ASSERT_NE(row, nullptr);
    auto req = row->chat_request("m", "k", messages, json::object());
    ASSERT_TRUE(req) << req.error();
    EXPECT_EQ(req->url, c.url);
    std::vector<std::string> names;
    for (const auto& h : req->headers) names.push_back(h.first);
    // Compares order as well as names, so x-api-key has to come before anthropic-version. google's
    // list is empty because its key is in the URL.
    EXPECT_EQ(names, c.header_names);
    auto out = row->read_chat(ok, row->answer_text);
    ASSERT_TRUE(out) << out.error();
    // Only fal's reader keeps the raw reply; for the other kinds the field must stay unset, not
    // empty.
    EXPECT_EQ(out->fal_raw_json.has_value(), c.raw_reply);
    if (c.raw_reply) {
      EXPECT_EQ(*out->fal_raw_json, ok.body);
    }
  }
  for (const char* name : kOriginSettings) unsetenv(name);
}

net::HttpResponse reply(long status, std::string body) {
  net::HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Replies that no reader expects. For each, the error of the chat form and of fal's run form ("" where
// the reply is read as an answer).
TEST(KindTable, EveryRowReadsMalformedRepliesAsErrorsNotExceptions) {
  // A status of 200 with body_error set stands for a reply whose head arrived but whose body did
  // not finish.
  net::HttpResponse broken = reply(200, "");
  broken.body_error = net::kBodyError;
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    const char* name;
    // Can itself be a failure, as in the first row, where the readers must pass the error text on
    // unchanged.
    Result<net::HttpResponse> response;
    std::string chat_error;
    // Only a prefix, because the parser's detail follows "Invalid JSON: ".
    std::string fal_error_prefix;
  };
  // The two forms part on invalid UTF-8 inside a string: the chat form refuses the reply, fal
  // replaces the bytes and answers. A lone surrogate is refused by both, and so is 1e999, which is
  // beyond the range of a double.
  const Case cases[] = {
      {"no reply", fail("error sending request for url (https://h/x)"),
       "error sending request for url (https://h/x)", "error sending request for url (https://h/x)"},
      {"empty body", reply(200, ""), net::kDecodeError, "Invalid JSON: "},
      {"not JSON", reply(200, "<html>"), net::kDecodeError, "Invalid JSON: "},
      {"cut off", reply(200, R"({"choices":[{"message":)"), net::kDecodeError, "Invalid JSON: "},
      {"invalid UTF-8 in a string", reply(200, "{\"text\":\"\xC3\x28\xFF\"}"), net::kDecodeError, ""},
      {"a lone surrogate", reply(200, R"({"text":"\udc00"})"), net::kDecodeError, "Invalid JSON: "},
      {"nested too deep", reply(200, deep), net::kDecodeError, "Invalid JSON: recursion limit exceeded"},
      {"a number out of range", reply(200, R"({"choices":[{"text":1e999}]})"), net::kDecodeError,
       "Invalid JSON: "},
      {"the body broke off", broken, net::kBodyError, net::kBodyError},
      {"a refusal in invalid UTF-8", reply(500, "\xFF\xFE"),
       "chat failed (500 Internal Server Error): \xEF\xBF\xBD\xEF\xBF\xBD",
       "fal request failed (500 Internal Server Error): \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"wrong types everywhere", reply(200, R"({"choices":7,"content":{},"candidates":"x","message":[],"data":1})"),
       "", ""},
  };
  for (const auto& row : provider_kind_rows()) {
    const bool fal_form = row.id == "fal";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(row.id) + ": " + c.name);
      // Starts as a failure, so if the reader throws, "not read" remains and cannot pass for an
      // answer.
      Result<ChatInvokeOutput> out = fail("not read");
      EXPECT_NO_THROW(out = row.read_chat(c.response, row.answer_text));
      if (out) {
        EXPECT_TRUE(parse_json(chat_invoke_output_to_json(*out)));
        // An answer is right only where the expected error is empty; otherwise this comparison
        // fails and shows the text.
        EXPECT_EQ(fal_form ? c.fal_error_prefix : c.chat_error, "") << "answered " << out->text;
      } else if (fal_form) {
        // Every string starts with an empty prefix, so the second condition is needed to reject an
        // error where an answer was expected.
        EXPECT_TRUE(out.error().starts_with(c.fal_error_prefix) && !c.fal_error_prefix.empty()) << out.error();
        // Sanitizing changes nothing in valid UTF-8, so equality shows that the error text is
        // already clean of broken bytes.
        EXPECT_EQ(utf8_sanitize(out.error()), out.error());
      } else {
        EXPECT_EQ(out.error(), c.chat_error);
      }
    }
  }
}

// List replies of every shape through every row's entry rule and fal's catalogue page.
TEST(KindTable, EveryEntryRuleReadsListsOfAnyShape) {
  // Covers bare values, a list without a wrapper, a wrapper of the wrong type, and entries whose
  // ids, names or metadata have the wrong type or are empty.
  const char* replies[] = {
      "null", "7", R"("data")", "[]", R"([{"id":"a"}])", R"({"data":{"id":"a"}})", R"({"models":"x"})",
      R"({"data":[null,1,"id",[],{"id":7},{"id":""},{"id":"a","name":3,"display_name":[]}]})",
      R"({"models":[null,{"name":7},{"name":"models/"},{"name":"x","endpoints":[1,null,{}]},{"endpoint_id":{}},)"
      R"({"id":"f","metadata":{"category":5,"display_name":null}}]})",
      R"({"models":[],"has_more":1,"next_cursor":2})",
  };
  for (const char* text : replies) {
    const json value = json::parse(text);
    for (const auto& row : provider_kind_rows()) {
      std::vector<ModelInfo> models;
      EXPECT_NO_THROW(models = row.read_models(value)) << row.id << " " << text;
      // An entry without a usable id has to be dropped, not listed with an empty one.
      for (const auto& m : models) EXPECT_FALSE(m.id.empty()) << row.id << " " << text;
      EXPECT_TRUE(parse_json(model_list_to_json(models))) << row.id << " " << text;
    }
    FalModelsPage page;
    EXPECT_NO_THROW(page = fal_models_page(value)) << text;
    // The last reply gives has_more as 1 and next_cursor as 2. Neither has the expected type, so
    // they count as absent and no further page is asked for.
    EXPECT_FALSE(page.has_more) << text;
    EXPECT_FALSE(page.next_cursor) << text;
  }
}

}  // namespace
}  // namespace qy::test
