#include "util/json_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qy {
namespace {

TEST(DescribeJsonValue, WritesTheReaderForms) {
  struct Case {
    const char* json_text;
    const char* description;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"1.0", "floating point `1.0`"},
      {"1.5", "floating point `1.5`"},
      {"3.0", "floating point `3.0`"},
      {"2e3", "floating point `2000.0`"},
      {"0.00001", "floating point `0.00001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1e16", "floating point `1e16`"},
      {"1.25e-7", "floating point `1.25e-7`"},
      {"0.0", "floating point `0.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"-2.5", "floating point `-2.5`"},
      {"123456789012345.6", "floating point `123456789012345.6`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("a\"b\\c\td\re\nf\u0000g\u001bh'é")", R"(string "a\"b\\c\td\re\nf\0g\u{1b}h'é")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_json_value(json::parse(c.json_text)), c.description) << c.json_text;
  }
}

TEST(ParseJson, LimitsNestingAndKeepsReaderWording) {
  EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')));
  auto deep = parse_json(std::string(129, '[') + std::string(129, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json("[\"" + std::string(500, '[') + "\"]"));
  auto bad = parse_json("{\"a\":");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("parse error", 0), 0u) << bad.error();
}

// Page text: a lone half of a surrogate pair reads as U+FFFD wherever it sits; a whole pair, and an escaped
// backslash before "u", read as they are. A service's reply is read as strictly as ever.
TEST(ParseArgumentObject, ReadsALoneSurrogateAsTheReplacementCharacter) {
  struct Case {
    const char* text;
    const char* value;      // the member read, written back
    bool strict = false;    // what parse_json, the replies' reader, reads too
  } cases[] = {
      {R"("\ud83d")", "\"\xEF\xBF\xBD\""},
      {R"("\ude00")", "\"\xEF\xBF\xBD\""},
      {R"("\ude00\ud83d")", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\"", true},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\"", true},
      {R"("\ud83d\ud83d\ude00")", "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
      {R"("\ud83d\n")", "\"\xEF\xBF\xBD\\n\""},
      {R"("\\ud83d")", R"("\\ud83d")", true},
      {R"({"\ud83d":["x\udfff",{"k":"\ud800"}]})", "{\"\xEF\xBF\xBD\":[\"x\xEF\xBF\xBD\",{\"k\":\"\xEF\xBF\xBD\"}]}"},
  };
  for (const auto& c : cases) {
    auto v = parse_argument_object(std::string(R"({"v":)") + c.text + "}");
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(to_json_text(v->value["v"]), c.value) << c.text;
    EXPECT_EQ(parse_json(c.text).has_value(), c.strict) << c.text;
  }
  // The reader's position in an error is that of the text as it came.
  auto bad = parse_argument_object(R"({"v":["\ud83d",]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "parse error at line 1, column 16: syntax error while parsing value - unexpected ']'; "
                         "expected '[', '{', or a literal");
}

// The argument object: each member may nest as deep as a value may, below the object's own level; a member
// nested deeper is left out and named, and the others are read.
TEST(ParseArgumentObject, NamesTheMembersNestedTooDeep) {
  const auto nest = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
  };
  struct Case {
    std::string text;
    std::string value;
    std::vector<std::string> too_deep;
  } cases[] = {
      {R"({"a":)" + nest(128) + "}", R"({"a":)" + nest(128) + "}", {}},
      {R"({"a":)" + nest(129) + R"(,"b":"\ud83d"})", "{\"b\":\"\xEF\xBF\xBD\"}", {"a"}},
      {R"({"a":)" + nest(300) + R"(,"b":{"c":)" + nest(200) + R"(},"d":1})", R"({"d":1})", {"a", "b"}},
      // a later member of the same key wins, as it does for every key
      {R"({"a":)" + nest(129) + R"(,"a":2})", R"({"a":2})", {}},
      {R"({"a":1,"a":)" + nest(129) + "}", "{}", {"a"}},
  };
  for (const auto& c : cases) {
    auto v = parse_argument_object(c.text);
    ASSERT_TRUE(v) << c.text.substr(0, 40) << ": " << v.error();
    EXPECT_EQ(to_json_text(v->value), c.value) << c.text.substr(0, 40);
    EXPECT_EQ(v->too_deep, c.too_deep) << c.text.substr(0, 40);
  }
  auto bad = parse_argument_object(R"({"a":)" + nest(200) + ",}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("parse error at line 1, column 407: ", 0), 0u) << bad.error();
}

TEST(ToJsonText, IsCompactSortedAndReplacesInvalidUtf8) {
  json v = {{"b", 1}, {"a", {1, 2}}, {"c", std::string("x\xff" "y")}};
  EXPECT_EQ(to_json_text(v), "{\"a\":[1,2],\"b\":1,\"c\":\"x\xEF\xBF\xBDy\"}");
  ojson r;
  r["z"] = 1;
  r["a"] = 2;
  EXPECT_EQ(to_json_text(r), R"({"z":1,"a":2})");
  EXPECT_EQ(json_quote("a\"\n"), R"("a\"\n")");
}

}  // namespace
}  // namespace qy
