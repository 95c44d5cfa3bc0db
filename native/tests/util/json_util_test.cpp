#include "util/json_util.h"

#include <gtest/gtest.h>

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
