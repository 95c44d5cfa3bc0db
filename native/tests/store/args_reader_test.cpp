// The argument object of a call, read once: which member a key finds, what a byte array reads as, and what
// text that is no object gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "store/command_registry.h"
#include "util/json_util.h"

namespace qy {
namespace {

template <class T>
std::string shown(const Result<T>& r) {
  if (!r) return "error: " + r.error();
  if constexpr (std::is_same_v<T, std::optional<std::string>>) return *r ? json(**r).dump() : "null";
  else return json(*r).dump();
}

TEST(ArgsReader, FindsEachMemberByItsKey) {
  DispatchHost host;
  CommandCall call{"c", JsonArgsText{R"( {"a" : [1, {"x":"]"}], "b\u0041":"s,}", "c":null, "a":2} )"}, nullptr};
  Args a(host, call);
  EXPECT_EQ(shown(a.value("a")), "2");  // the later of a repeated key
  EXPECT_EQ(shown(a.text("bA")), R"("s,}")");
  EXPECT_EQ(shown(a.value("c")), "null");
  EXPECT_EQ(shown(a.optional_text("d")), "null");
  // A value is handed over: the key is then absent.
  EXPECT_EQ(shown(a.value("a")), "error: invalid args `a` for command `c`: command c missing required key a");
}

// Text that is no object: every key is absent; text that does not parse says why, for every key.
TEST(ArgsReader, TextThatIsNoObject) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[1]", "command c missing required key id"},
      {"null", "command c missing required key id"},
      {R"("id")", "command c missing required key id"},
      {"{", "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
            "expected string literal"},
      {R"({"id":1} x)", "parse error at line 1, column 10: syntax error while parsing value - invalid literal; "
                        "last read: '1} x'; expected end of input"},
      {R"({"id" 1})", "parse error at line 1, column 7: syntax error while parsing object separator - unexpected "
                      "number literal; expected ':'"},
  };
  DispatchHost host;
  for (const auto& c : cases) {
    CommandCall call{"c", JsonArgsText{c.text}, nullptr};
    Args a(host, call);
    EXPECT_EQ(shown(a.text("id")), std::string("error: invalid args `id` for command `c`: ") + c.error) << c.text;
    EXPECT_EQ(shown(a.optional_text("id")).starts_with("error"), std::string(c.text).starts_with("{")) << c.text;
  }
}

// A byte array in the text reads whole, or is refused with the reader's exact words wherever its defect is.
TEST(ArgsReader, ByteArraysReadWholeOrSayWhatIsWrong) {
  std::vector<uint8_t> values;
  std::string text = "[";
  for (int i = 0; i < 3000; ++i) {
    values.push_back(static_cast<uint8_t>((i * 37 + i / 7) % 256));
    if (i) text += ",";
    text += std::to_string(values.back());
  }
  text += "]";
  struct Case {
    const char* defect;
    const char* error;
  } cases[] = {
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"1.5", "invalid type: floating point `1.5`, expected u8"},
      {"1e2", "invalid type: floating point `100.0`, expected u8"},
      {"\"1\"", "invalid type: string \"1\", expected u8"},
      {"null", "invalid type: null, expected u8"},
      {"[]", "invalid type: sequence, expected u8"},
  };
  DispatchHost host;
  auto read = [&](const std::string& array) {
    CommandCall call{"c", JsonArgsText{R"({"bytes":)" + array + "}"}, nullptr};
    Args a(host, call);
    return shown(a.bytes("bytes"));
  };
  EXPECT_EQ(read(text), json(values).dump());
  EXPECT_EQ(read("[ 137, 80,78 ,71 ]"), "[137,80,78,71]");
  EXPECT_EQ(read("[ ]"), "[]");
  EXPECT_EQ(read("{}"), "error: invalid args `bytes` for command `c`: invalid type: map, expected a sequence");
  for (const auto& c : cases) {
    for (size_t at : {0ul, 16ul, 1500ul, 2999ul}) {
      size_t start = 1;
      for (size_t k = 0; k < at; ++k) start = text.find(',', start) + 1;
      const std::string bad = text.substr(0, start) + c.defect + text.substr(text.find_first_of(",]", start));
      EXPECT_EQ(read(bad), std::string("error: invalid args `bytes` for command `c`: ") + c.error)
          << c.defect << " at " << at;
    }
  }
  for (const char* bad : {"[01]", "[1,]", "[1"})
    EXPECT_TRUE(read(bad).starts_with("error: invalid args `bytes` for command `c`: parse error")) << bad;
}

}  // namespace
}  // namespace qy
