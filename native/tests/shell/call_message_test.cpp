/*
 * Checks how one message text is split into a command name, its arguments and the upload it refers
 * to. Table rows pair a text with the CallMessage it should give, or with nullopt where it must be
 * refused. The loop puts the token in front of a row's text unless the row is raw, then compares
 * the result field by field. Small builders make the expected values and leave the fields a kind
 * does not use empty.
 */
#include "shell/core/call_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using qy::shell::CallMessage;
using qy::shell::parse_call_message;

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

struct Case {
  const char* name;
  std::string text;  // after the token, unless `raw`
  std::optional<CallMessage> want;
  // Set for rows about the token itself, whose text is passed exactly as written.
  bool raw = false;
};

CallMessage args(std::string cmd, std::string json) {
  return {CallMessage::Kind::args, std::move(cmd), std::move(json), "", ""};
}
CallMessage bytes(std::string cmd, std::string upload) {
  return {CallMessage::Kind::bytes, std::move(cmd), "", std::move(upload), ""};
}
// The parameters follow the order in the message, key before upload before JSON, while CallMessage
// stores them the other way round.
CallMessage member(std::string cmd, std::string key, std::string upload, std::string json) {
  return {CallMessage::Kind::bytes_member, std::move(cmd), std::move(json), std::move(upload), std::move(key)};
}

TEST(CallMessage, ReadsEachKindAndRefusesWhatOurWorldNeverSends) {
  const std::vector<Case> cases = {
      {"arguments", R"(0"providers_list"{})", args("providers_list", "{}")},
      {"arguments holding quotes and a literal-looking tail", R"(0"a"{"x":"\"b\""})", args("a", R"({"x":"\"b\""})")},
      {"no arguments text", R"(0"plugin:app|version")", args("plugin:app|version", "")},
      {"escapes in the name", R"(0"a\"b\\c\n\u00e9\/"null)", args("a\"b\\c\n\xc3\xa9/", "null")},
      {"a surrogate pair", R"(0"\ud83d\ude00"1)", args("\xf0\x9f\x98\x80", "1")},
      {"a lone surrogate becomes U+FFFD", R"(0"x\ud800y\udc00"[])", args("x\xef\xbf\xbdy\xef\xbf\xbd", "[]")},
      {"raw UTF-8 in the name", "0\"\xc3\xa9t\xc3\xa9\"{}", args("\xc3\xa9t\xc3\xa9", "{}")},
      {"bytes", R"(1"drafts_delete""u7")", bytes("drafts_delete", "u7")},
      {"bytes with text after the id", R"(1"drafts_delete""u7"{})", std::nullopt},
      {"bytes without an id", R"(1"drafts_delete")", std::nullopt},
      {"a member's bytes", R"(2"write_bytes_to_downloads""bytes""u3"{"relativePath":"a.bin"})",
       member("write_bytes_to_downloads", "bytes", "u3", R"({"relativePath":"a.bin"})")},
      {"a member's bytes without an id", R"(2"w""bytes")", std::nullopt},
      {"an unknown kind", R"(3"a"{})", std::nullopt},
      {"no kind", "", std::nullopt},
      {"a name that is not a literal", "0a{}", std::nullopt},
      {"an unterminated name", R"(0"abc)", std::nullopt},
      {"a name ending in a backslash", "0\"abc\\", std::nullopt},
      {"an unknown escape", R"(0"a\qb"{})", std::nullopt},
      {"a short \\u escape", R"(0"a\u12")", std::nullopt},
      {"no token", R"(0"a"{})", std::nullopt, true},
      {"another token", std::string("fedcba9876543210fedcba9876543210") + R"(0"a"{})", std::nullopt, true},
      {"a token cut short", "0123456789abcdef", std::nullopt, true},
  };
  // Escapes are decoded in the name only; the argument text after it is passed on unread, so its
  // \" stays as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.raw ? c.text : kToken + c.text;
    const auto got = parse_call_message(text, kToken);
    // Stops the test on a mismatch, so past the next line both optionals are known to hold a
    // value.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind);
    EXPECT_EQ(got->cmd, c.want->cmd);
    EXPECT_EQ(got->json, c.want->json);
    EXPECT_EQ(got->upload, c.want->upload);
    EXPECT_EQ(got->bytes_key, c.want->bytes_key);
  }
}

TEST(CallMessage, AnEmptyTokenMatchesNothing) {
  // Every text begins with an empty string, so a plain prefix comparison would accept this
  // well-formed message.
  EXPECT_FALSE(parse_call_message(R"(0"a"{})", ""));
}

}  // namespace
