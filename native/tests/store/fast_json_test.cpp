// The fast paths agree with the shared JSON writer: a text is passed on verbatim only when parsing and
// writing it again would give the very same text.
#include <cmath>
#include <random>

#include "store/fast_json.h"
#include "util/json_util.h"
#include "util/text.h"
#include "store_test.h"

namespace qy::test {
namespace {

// What the list would answer for a stored text when it parsed and wrote it again.
std::optional<std::string> rewritten(std::string_view text) {
  // Text that does not parse gives no value, which the callers keep apart from text that parses
  // but is written differently.
  auto v = parse_json(text);
  if (!v) return std::nullopt;
  return to_json_text(*v);
}

// Checks both directions. Accepted text must come back unchanged from parsing and writing; refused
// text that would also come back unchanged is a miss, apart from the two exceptions allowed below.
TEST(CanonicalJson, AgreesWithParsingAndWritingAgain) {
  // Many entries sit on either side of a limit or spelling rule, such as 18446744073709551615, the
  // largest unsigned 64-bit integer, and the next number, which no longer fits one.
  std::vector<std::string> texts = {
      "{}", "[]", "null", "true", "false", "0", "-0", "1", "-1", "007", "1.0", "1.5", "-0.0", "0.1", "1e5",
      "100000.0", "1e16", "1e+16", "1.0e16", "1e-07", "1e-7", "2.5e-05", "0.00001", "123456789012345680.0",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "1E5", "1.", ".5", "+1", "1e", "\"\"", "\"a\"", "\"\\u0041\"", "\"\\/\"", "\"\\n\\t\\r\\b\\f\\\"\\\\\"",
      "\"\\u001f\"", "\"\\u001F\"", "\"\\u000a\"", "\"\\u007f\"", "\"\x7f\"", "\"\x01\"", "\"é😀\"",
      "\"\\ud83d\\ude00\"", "\"\xff\"", "\"\xed\xa0\x80\"", "\"\xc0\xaf\"", "\"\xf4\x90\x80\x80\"",
      "{\"a\":1,\"b\":2}", "{\"b\":1,\"a\":2}", "{\"a\":1,\"a\":2}", "{\"a\":1,\"ab\":2}", "{\"ab\":1,\"a\":2}",
      "{\"B\":1,\"a\":2}", "{\"é\":1,\"z\":2}", "{\"\\u0000\":1}", "{ }", "[1, 2]", " 1", "1 ", "[1,]", "{\"a\"}",
      "{\"a\":}", "[1 2]", "[", "]", "{\"a\":1", "[\"x\"]]", "{\"a\":[{\"b\":{}}],\"c\":[[],[null]]}",
      "nul", "truex", "[true,false,null]", "{\"k\":\"v\",\"l\":[1,2.5,\"x\",{\"m\":-3}]}",
      "\"abcdefghijklmnopqrstuvwxyz0123456789\\\"abcdefghij\"", "\"abcdefgh\x01ijklmnop\"",
  };
  // The depths crowd around 127, the deepest array nesting the last line of this test requires to
  // be accepted. Each depth is tried with arrays and with objects; depth 1 gives [] and {"a":1}.
  for (int depth : {1, 100, 126, 127, 128, 129, 200}) {
    texts.push_back(std::string(depth, '[') + std::string(depth, ']'));
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "{\"a\":";
    nested += "1" + std::string(depth, '}');
    texts.push_back(nested);
  }
  for (const auto& t : texts) {
    auto again = rewritten(t);
    if (is_canonical_json(t)) {
      ASSERT_TRUE(again) << "accepted text that does not parse: " << t;
      EXPECT_EQ(*again, t) << "accepted text that is written otherwise";
    } else if (again && *again == t) {
      // Refusing canonical text is allowed only for keys with escapes and past the depth the fast path
      // handles.
      bool escaped_key = t.find("{\"\\") != std::string::npos;
      EXPECT_TRUE(escaped_key || std::count(t.begin(), t.end(), '[') + std::count(t.begin(), t.end(), '{') > 126)
          << "missed a canonical text: " << t;
    }
  }
  // Needed because the loop above would let a refusal at 127 pass.
  EXPECT_TRUE(is_canonical_json(std::string(127, '[') + std::string(127, ']')));
}

// Builds a random JSON value. Arrays and objects are drawn only down to depth 4; below that the
// choice stops at kind 5, a plain value, so the recursion ends at depth 5 at the latest.
json random_value(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> kind(0, depth > 4 ? 5 : 7);
  static const std::vector<std::string> words = {"", "a", "b", "ab", "é", "\"", "\\", "\n", std::string(1, '\x01'),
                                                 "zz", "ü😀", "\x7f", "A", "text with spaces"};
  // Keys with escapes are left to the slow path, so keys come from the words that need none.
  static const std::vector<std::string> keys = {"", "a", "b", "ab", "é", "zz", "ü😀", "\x7f", "A", "key with spaces"};
  auto word = [&] { return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(rng)]; };
  auto key = [&] { return keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(rng)]; };
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2: return std::uniform_int_distribution<int64_t>(INT64_MIN, INT64_MAX)(rng);
    // Dividing by a power of ten from 0 to 29 spreads the magnitudes, so very small numbers turn
    // up beside ordinary ones.
    case 3: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng) / std::pow(10, rng() % 30);
    case 4: return std::uniform_int_distribution<uint64_t>(0, UINT64_MAX)(rng);
    case 5: return word();
    case 6: {
      json a = json::array();
      for (int i = rng() % 5; i > 0; --i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      json o = json::object();
      // A key drawn twice overwrites the earlier member, so the object may end up with fewer
      // members than rounds and holds no duplicates.
      for (int i = rng() % 5; i > 0; --i) o[key()] = random_value(rng, depth + 1);
      return o;
    }
  }
}

TEST(CanonicalJson, AcceptsWhatTheWriterWrites) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 rng(12345);
  for (int i = 0; i < 3000; ++i) {
    auto text = to_json_text(random_value(rng, 0));
    // No exceptions are allowed here: the generator makes no keys that need escapes and stays far
    // from the depth limit, so a refusal is a real miss.
    ASSERT_TRUE(is_canonical_json(text)) << text;
    EXPECT_EQ(*rewritten(text), text);
  }
}

TEST(FastJson, StringsAreWrittenAsTheSharedWriterWritesThem) {
  // The string with the NUL is built with its length, 3, since a plain literal would end at its
  // first byte. Broken UTF-8 is included because both writers must treat it alike.
  std::vector<std::string> texts = {"", "plain", "quote\"back\\slash", "\b\f\n\r\t", std::string("\0\x01\x1f", 3),
                                    "\x7f", "é😀 mixed", "\xff", "ab\xc3", "\xed\xa0\x80 surrogate",
                                    "long run of ascii text before the end\n", std::string(1000, 'x') + "\x01"};
  for (const auto& t : texts) {
    // Starting from a filled string shows that the function appends and leaves what is already
    // there alone.
    std::string out = "prefix";
    append_json_string(out, t);
    EXPECT_EQ(out, "prefix" + json_quote(t)) << t;
  }
}

TEST(FastJson, Utf8CheckAgreesWithTheDescriber) {
  // Besides cut-off sequences, the list has overlong forms, an encoded surrogate and a value past
  // U+10FFFF. Their bytes look like lead and continuation bytes, so a check of the pattern alone
  // would let them pass.
  for (const std::string& t : std::vector<std::string>{"", "abc", "é", "😀", "\xff", "\xc0\xaf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                        "\xf0\x9f\x98", "ok then \xe2\x82", std::string(64, 'a') + "\x80"}) {
    EXPECT_EQ(utf8_valid(t), !utf8_error(t).has_value()) << t;
  }
}

// The check works on blocks of 16 and 64 bytes: every sequence, whole or broken, at every place in and
// across their edges and at the very end.
TEST(FastJson, Utf8CheckAgreesWithTheDescriberAtEveryOffset) {
  const std::vector<std::string> pieces = {"é",           "→",           "😀",           "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf",
                                           "\xc2\x80",    "\x80",        "\xc0\xaf",    "\xe0\x9f\xbf",     "\xed\xa0\x80",
                                           "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xe2\x82",
                                           "\xf0\x9f\x98", "\xc3",        "é\x80",        "😀😀"};
  for (const auto& piece : pieces) {
    // Up to 70 bytes in front moves the piece over the edges at 16, 32, 48 and 64. With 63 in
    // front, a four-byte sequence has one byte in the first 64-byte block and three in the next.
    for (size_t before = 0; before <= 70; ++before) {
      // With nothing after it, the piece ends the text, where a cut-off sequence must still be
      // noticed; 64 bytes after it add a whole further block.
      for (size_t after : {size_t{0}, size_t{1}, size_t{13}, size_t{64}}) {
        const std::string t = std::string(before, 'a') + piece + std::string(after, 'b');
        ASSERT_EQ(utf8_valid(t), !utf8_error(t).has_value()) << before << " " << after << " " << piece;
      }
    }
  }
}

TEST(FastJson, ByteArraysMatchTheWriter) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  // The sizes cover the empty array, one value without a comma, the first comma, and runs holding
  // numbers of one, two and three digits.
  for (size_t n : {0u, 1u, 2u, 255u, 256u}) {
    std::vector<uint8_t> bytes(all.begin(), all.begin() + n);
    std::string out;
    append_byte_array(out, bytes.data(), bytes.size());
    EXPECT_EQ(out, json(bytes).dump()) << n;
  }
}

}  // namespace
}  // namespace qy::test
