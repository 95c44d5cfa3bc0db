// A call whose one member came as bytes beside the JSON text of the others reads exactly as the same
// call sent as one JSON text, that member written first as its array of numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/command_registry.h"
#include "store/fast_json.h"
#include "util/json_util.h"

namespace qy {
namespace {

// Splices the byte member in front of the others: {"a":1} with key bytes and values 1, 2 becomes
// {"bytes":[1,2],"a":1}. The text must start with its brace, and only the exact text {} counts as
// empty. The member goes first because a later member of the same key wins, which is what the
// cases with a second "bytes" rely on.
std::string as_one_text(const std::string& rest, const std::string& key, const RawBytes& bytes) {
  std::string out = "{" + json_quote(key) + ":";
  append_byte_array(out, bytes.data(), bytes.size());
  out += rest.size() > 2 ? "," + rest.substr(1) : "}";
  return out;
}

// Makes errors and values comparable as one text. An absent optional reads as none, which no JSON
// value is written as, so it cannot pass for null.
template <class T>
std::string shown(const Result<T>& r) {
  if (!r) return "error: " + r.error();
  if constexpr (std::is_same_v<T, std::vector<uint8_t>>) return json(*r).dump();
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return *r ? json(**r).dump() : "none";
  else if constexpr (std::is_same_v<T, json>) return r->dump();
  else return json(*r).dump();
}

// Everything a command can read of the call, as text.
std::vector<std::string> readings(const JsonArgsText& args, const char* key) {
  DispatchHost host;
  std::vector<std::string> out;
  {
    // The readings are split over two calls because reading a value hands it over: after
    // bytes(key) the key would be absent for the readings below.
    CommandCall call{"write_bytes_to_downloads", args, nullptr};
    Args a(host, call);
    out.push_back(shown(a.text("relativePath")));
    out.push_back(shown(a.bytes(key)));
  }
  {
    // Here the same key is asked for in several ways in turn. Both forms of the call go through
    // the same order, so they must also agree on what is left after each reading.
    CommandCall call{"write_bytes_to_downloads", args, nullptr};
    Args a(host, call);
    out.push_back(shown(a.text(key)));
    out.push_back(shown(a.value(key)));
    out.push_back(shown(a.list(key)));
    out.push_back(shown(a.optional_text(key)));
    out.push_back(shown(a.value("deep")));
    out.push_back(a.object().dump());
  }
  return out;
}

TEST(ByteMemberArgs, ReadAsTheSameCallInOneText) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    const char* what;
    std::string rest;
    RawBytes bytes;
    std::string bytes_read;  // what Args::bytes gives
    // False only where the error names a column: the spliced member "bytes":[1], is 12 characters
    // long, so in the one text the fault would sit at column 33, not 21.
    bool as_one_text = true;  // reads as the one text does
  };
  const Case cases[] = {
      {"beside another member", R"({"relativePath":"a/b.png"})", {0, 1, 127, 128, 255}, "[0,1,127,128,255]"},
      {"alone", "{}", {7}, "[7]"},
      {"no bytes", R"({"relativePath":"a"})", {}, "[]"},
      {"a member of the same key in the text wins", R"({"relativePath":"a","bytes":[9,8]})", {1, 2}, "[9,8]"},
      {"the text's member keeps its exact error", R"({"relativePath":"a","bytes":[1,256]})", {1},
       "error: invalid args `bytes` for command `write_bytes_to_downloads`: invalid value: integer `256`, "
       "expected u8"},
      {"the text's member that is no array", R"({"relativePath":"a","bytes":"AAEC"})", {1},
       "error: invalid args `bytes` for command `write_bytes_to_downloads`: invalid type: string \"AAEC\", "
       "expected a sequence"},
      {"the text's member as null", R"({"relativePath":"a","bytes":null})", {1},
       "error: invalid args `bytes` for command `write_bytes_to_downloads`: invalid type: null, expected a "
       "sequence"},
      // says why, at the place in the text as sent
      {"text that does not parse", R"({"relativePath":"a",})", {1},
       "error: invalid args `bytes` for command `write_bytes_to_downloads`: parse error at line 1, column 21: "
       "syntax error while parsing object key - unexpected '}'; expected string literal",
       false},
      {"a member nested too deep", R"({"relativePath":"a","deep":)" + deep + "}", {3, 4}, "[3,4]"},
      {"white space around the members", "{ \"relativePath\" : \"a\" }", {5}, "[5]"},
  };
  for (const auto& c : cases) {
    const auto ours = readings(JsonArgsText{c.rest, "bytes", c.bytes}, "bytes");
    const auto one = readings(JsonArgsText{as_one_text(c.rest, "bytes", c.bytes)}, "bytes");
    if (c.as_one_text) EXPECT_EQ(ours, one) << c.what;
    // Index 1 is the bytes(key) reading of the first call. Checking it against a fixed text
    // catches a fault that both forms share.
    EXPECT_EQ(ours[1], c.bytes_read) << c.what;
  }
}

TEST(ByteMemberArgs, TheBytesAreHandedOverNotCopied) {
  RawBytes bytes(1 << 20, 0x5a);
  // The address is noted before the move. Moving a vector keeps its buffer, so the same address at
  // the end means that no step on the way copied the megabyte.
  const auto* data = bytes.data();
  DispatchHost host;
  CommandCall call{"write_bytes_to_downloads", JsonArgsText{R"({"relativePath":"a"})", "bytes", std::move(bytes)},
                   nullptr};
  Args a(host, call);
  auto taken = a.bytes("bytes");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->data(), data);
  EXPECT_EQ(taken->size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace qy
