/*
 * Checks the text helpers for trimming, UTF-8 validation and repair, timestamps and random
 * identifiers. Most tests walk a table of inputs with the exact output expected. The UTF-8 repair
 * is also compared with a small independent decoder over a large generated set of byte strings.
 * Where the result changes on every call, as with the current time and new identifiers, only its
 * shape or uniqueness is checked.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

namespace qy {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, both, end;
  } cases[] = {
      {"  a b  ", "a b", "  a b"},
      {"\t\n\r\v\f a", "a", "\t\n\r\v\f a"},
      {"\u00a0\u2003x\u3000\u2028", "x", "\u00a0\u2003x"},
      {"\u200bx", "\u200bx", "\u200bx"},  // zero-width space is not White_Space
      {"", "", ""},
      {" \u0085 ", "", ""},
      {"x\xff ", "x\xff", "x\xff"},  // invalid bytes are kept, not trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ws(c.in), c.both) << c.in;
    EXPECT_EQ(trim_ws_end(c.in), c.end) << c.in;
  }
  EXPECT_TRUE(is_blank(" \u2009\n"));
  EXPECT_FALSE(is_blank(" . "));
}

TEST(Utf8, FindsAndReplacesInvalidSequences) {
  EXPECT_FALSE(utf8_error("plain é 😀"));
  EXPECT_TRUE(utf8_error("\xff"));
  EXPECT_TRUE(utf8_error("\xed\xa0\x80"));  // surrogate
  EXPECT_TRUE(utf8_error("\xc0\xaf"));      // overlong
  EXPECT_TRUE(utf8_error("ab\xe2\x82"));    // cut short
  // The index is a zero-based byte offset. Text that ends inside a sequence is "incomplete", while
  // a wrong byte after a lead byte, such as "(" after E2, is "invalid".
  EXPECT_EQ(utf8_error("a\xff"), "invalid utf-8 sequence of 1 bytes from index 1");
  EXPECT_EQ(utf8_error("ab\xe2\x82"), "incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(utf8_error("a\xe2(b"), "invalid utf-8 sequence of 1 bytes from index 1");
  EXPECT_EQ(utf8_sanitize("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_sanitize("é"), "é");
}

// Length of the well-formed UTF-8 sequence at s[i] (the table of well-formed byte sequences), or 0.
size_t well_formed_length(const std::string& s, size_t i) {
  struct Row {
    unsigned char lo0, hi0, lo1, hi1;
    size_t len;
  } rows[] = {{0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
              {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
              {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4}};
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  for (const auto& r : rows) {
    if (at(i) < r.lo0 || at(i) > r.hi0) continue;
    if (r.len == 1) return 1;
    // The length test must come first, since it keeps at(i + 1) inside the string. The lead byte
    // ranges do not overlap, so a failure here is final: ED A0 matches the ED row, but A0 is above
    // 9F, so the result is 0.
    if (i + r.len > s.size() || at(i + 1) < r.lo1 || at(i + 1) > r.hi1) return 0;
    for (size_t k = 2; k < r.len; ++k)
      if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return r.len;
  }
  return 0;
}

TEST(Utf8, SanitizeReplacesEachByteThatBeginsNoSequenceAndKeepsNul) {
  // Every text of one to four bytes drawn from the bytes at the edges of each range of the table.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  size_t checked = 0;
  std::string in;
  std::function<void(size_t)> all = [&](size_t left) {
    if (!in.empty()) {
      std::string want;
      for (size_t i = 0; i < in.size();) {
        const size_t n = well_formed_length(in, i);
        want += n ? in.substr(i, n) : "\xEF\xBF\xBD";
        // A failed sequence advances by one byte, so E1 80 at the end of the text expects two
        // replacement characters, one for each byte.
        i += n ? n : 1;
      }
      ASSERT_EQ(utf8_sanitize(in), want) << testing::PrintToString(in);
      ++checked;
    }
    if (left == 0) return;
    for (unsigned char b : edges) {
      in.push_back(static_cast<char>(b));
      all(left - 1);
      in.pop_back();
    }
  };
  all(4);
  // The 24 edge bytes give 24 + 576 + 13824 + 331776 = 346200 texts, so this bound is passed only
  // if the four-byte texts were reached.
  EXPECT_GT(checked, 300000u);
}

// The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 250001000 ns fits in six,
// 250000100 ns needs nine.
TEST(Rfc3339, WritesFractionOnlyAsNeeded) {
  struct Case {
    int64_t secs;
    uint32_t nanos;
    const char* text;
  } cases[] = {
      {1740816942, 0, "2025-03-01T08:15:42+00:00"},
      {1740816942, 250000000, "2025-03-01T08:15:42.250+00:00"},
      {1740816942, 250001000, "2025-03-01T08:15:42.250001+00:00"},
      {1740816942, 250000100, "2025-03-01T08:15:42.250000100+00:00"},
      {1740816942, 1, "2025-03-01T08:15:42.000000001+00:00"},
      {0, 0, "1970-01-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.secs, c.nanos), c.text);
  EXPECT_TRUE(std::regex_match(now_rfc3339(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

TEST(Uuid, IsVersion4Lowercase) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    // The fixed 4 is the version digit, and [89ab] holds the variant bits.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace qy
