// Page text as the page sends it: JavaScript strings may hold half of a surrogate pair (a cut emoji), which
// JSON.stringify writes as an escape such as "\ud83d". Every way a command reads a value takes it as U+FFFD,
// as it takes the rest of the text; and argument text that does not parse says why.
#include <functional>

#include "app/dispatcher.h"
#include "store/input_records.h"
#include "util/json_util.h"
#include "store_test.h"

namespace qy::test {
namespace {

#define FFFD "\xEF\xBF\xBD"

struct Form {
  const char* what;
  const char* escaped;  // the JSON string literal's body as the page writes it
  std::string read;     // the UTF-8 text every reader gives
};

const Form kForms[] = {
    {"a lone high surrogate", R"(a\ud83db)", "a" FFFD "b"},
    {"a lone low surrogate", R"(a\ude00b)", "a" FFFD "b"},
    {"a reversed pair", R"(a\ude00\ud83db)", "a" FFFD FFFD "b"},
    {"a good pair", R"(a\ud83d\ude00b)", "a\xF0\x9F\x98\x80" "b"},
    {"a high surrogate last, in capitals", R"(a\uD83D)", "a" FFFD},
    {"a high surrogate before another escape", R"(\ud83d\u0041\n)", FFFD "A\n"},
};

std::string literal(const Form& f) { return std::string("\"") + f.escaped + "\""; }

template <class T>
std::string shown(const Result<T>& r) {
  if (!r) return "error: " + r.error();
  if constexpr (std::is_same_v<T, std::optional<std::string>>) return *r ? json(**r).dump() : "none";
  else return json(*r).dump();
}

// Every way a value is read, each from the call text that carries the form where that reader looks; `d`
// is the text the form reads as.
TEST(PageText, EveryReaderTakesALoneSurrogateAsTheReplacementCharacter) {
  struct Reader {
    const char* kind;
    std::function<JsonArgsText(const std::string& s)> call;
    std::function<std::string(Args&, const std::string& d)> read;
    std::function<std::string(const std::string& d)> expected;
  };
  const Reader readers[] = {
      {"text", [](const std::string& s) { return JsonArgsText{R"({"id":)" + s + "}"}; },
       [](Args& a, const std::string&) { return shown(a.text("id")); },
       [](const std::string& d) { return json(d).dump(); }},
      {"optional text", [](const std::string& s) { return JsonArgsText{R"({"accessToken":)" + s + "}"}; },
       [](Args& a, const std::string&) { return shown(a.optional_text("accessToken")); },
       [](const std::string& d) { return json(d).dump(); }},
      {"record",
       [](const std::string& s) {
         return JsonArgsText{R"({"input":{"name":)" + s + R"(,"tags":[)" + s + R"(],"studioState":{"k":)" + s + "}}}"};
       },
       [](Args& a, const std::string&) {
         auto v = a.record_value();
         if (!v) return "error: " + v.error();
         auto r = decode_scenario_save_input(*v);
         if (!r) return "error: " + r.error();
         return json{{"name", r->name}, {"tags", *r->tags}, {"studioState", r->studioState}}.dump();
       },
       [](const std::string& d) { return json{{"name", d}, {"tags", {d}}, {"studioState", {{"k", d}}}}.dump(); }},
      {"list", [](const std::string& s) { return JsonArgsText{R"({"events":[)" + s + R"(,{"k":)" + s + "}]}"}; },
       [](Args& a, const std::string&) { return shown(a.list("events")); },
       [](const std::string& d) { return json::array({d, {{"k", d}}}).dump(); }},
      {"value", [](const std::string& s) { return JsonArgsText{R"({"payload":{"k":[)" + s + "]}}"}; },
       [](Args& a, const std::string&) { return shown(a.value("payload")); },
       [](const std::string& d) { return json{{"k", {d}}}.dump(); }},
      {"a key", [](const std::string& s) { return JsonArgsText{"{" + s + R"(:1,"id":"x"})"}; },
       [](Args& a, const std::string& d) { return shown(a.value(d.c_str())) + " " + shown(a.text("id")); },
       [](const std::string&) { return std::string(R"(1 "x")"); }},
      {"text beside bytes",
       [](const std::string& s) { return JsonArgsText{R"({"relativePath":)" + s + "}", "bytes", {1, 2}}; },
       [](Args& a, const std::string&) { return shown(a.text("relativePath")) + " " + shown(a.bytes("bytes")); },
       [](const std::string& d) { return json(d).dump() + " [1,2]"; }},
  };
  DispatchHost host;
  for (const Reader& r : readers) {
    for (const Form& f : kForms) {
      SCOPED_TRACE(std::string(r.kind) + ", " + f.what);
      CommandCall call{"c", r.call(literal(f)), nullptr};
      Args a(host, call);
      EXPECT_EQ(r.read(a, f.read), r.expected(f.read));
    }
  }
}

class PageTextCalls : public StoreTest {
 protected:
  // A call with one member's bytes beside the others' text, as the shell hands over an upload.
  Result<JsonText> call_with_bytes(const std::string& name, std::string text, std::string key, RawBytes bytes) {
    std::optional<Result<JsonText>> answer;
    dispatch_command(invoker_.host(),
                     CommandCall{name, JsonArgsText{std::move(text), std::move(key), std::move(bytes)},
                                 [&](Result<JsonText> r) { answer = std::move(r); }});
    return answer ? *answer : fail("no answer");
  }
  std::string answered(const Result<JsonText>& r) { return r ? *r : "error: " + r.error(); }
};

// The commands the page calls with its text, through the real dispatcher: what is stored and answered is
// the text with U+FFFD where the half pair was.
TEST_F(PageTextCalls, KeepTheTextWithTheReplacementCharacter) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.what);
    const std::string s = literal(f);
    const std::string d = json(f.read).dump();

    EXPECT_EQ(answered(invoker_.call_text("prompt_cache_put", R"({"promptHash":"h","content":)" + s + "}")), "null");
    EXPECT_EQ(answered(invoker_.call_text("prompt_cache_get", R"({"promptHash":"h"})")), d);

    auto saved = invoker_.call_text("scenarios_save", R"({"input":{"name":)" + s + R"(,"studioState":{"prompt":)" +
                                                          s + "}}}");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(json::parse(*saved)["name"], f.read);
    EXPECT_EQ(json::parse(*saved)["studio_state"], (json{{"prompt", f.read}}));

    EXPECT_EQ(answered(invoker_.call_text("recent_session_save", R"({"payload":{"prompt":)" + s + "}}")), "null");
    EXPECT_EQ(answered(invoker_.call_text("recent_session_load", "{}")), R"({"prompt":)" + d + "}");

    auto written = call_with_bytes("write_bytes_to_downloads", R"({"relativePath":"t/)" + std::string(f.escaped) +
                                                                   R"(.bin"})",
                                   "bytes", {1, 2, 3});
    ASSERT_TRUE(written) << written.error();
    const std::string path = json::parse(*written).get<std::string>();
    EXPECT_EQ(path, "t/" + f.read + ".bin");
    EXPECT_EQ(read_file(data_dir() / "downloads" / path), "\x01\x02\x03");
  }
}

// Argument text that does not parse fails the call with the reader's reason, and stores nothing.
TEST_F(PageTextCalls, TextThatDoesNotParseSaysWhy) {
  ASSERT_EQ(answered(invoker_.call_text("recent_session_save", R"({"payload":{"kept":true}})")), "null");
  struct Row {
    const char* command;
    const char* args;
    const char* error;
  };
  const Row rows[] = {
      {"scenarios_save", R"({"input":{"name":"x",}})",
       "invalid args `input` for command `scenarios_save`: parse error at line 1, column 22: syntax error while "
       "parsing object key - unexpected '}'; expected string literal"},
      {"recent_session_save", R"({"payload":{"a":}})",
       "invalid args `payload` for command `recent_session_save`: parse error at line 1, column 17: syntax error "
       "while parsing value - unexpected '}'; expected '[', '{', or a literal"},
      {"drafts_delete", R"({"id":"a",})",
       "invalid args `id` for command `drafts_delete`: parse error at line 1, column 11: syntax error while parsing "
       "object key - unexpected '}'; expected string literal"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    EXPECT_EQ(answered(invoker_.call_text(row.command, row.args)), std::string("error: ") + row.error);
  }
  EXPECT_EQ(answered(invoker_.call_text("recent_session_load", "{}")), R"({"kept":true})");
}

}  // namespace
}  // namespace qy::test
