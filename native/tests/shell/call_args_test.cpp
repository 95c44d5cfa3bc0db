// What a page call hands to its command, read by the bridge's own code from the call's message and the
// upload it names: each kind of message, a lost upload, and the shell commands' form.
#include "shell/core/call_args.h"

#include <gtest/gtest.h>

#include <string>

namespace qy::shell {
namespace {

// A readable form of the arguments: the JSON value, the text, or the bytes (and their member).
std::string shown(const CallArgs& args) {
  if (const auto* value = std::get_if<json>(&args)) return "value " + value->dump();
  if (const auto* bytes = std::get_if<RawBytes>(&args))
    return "bytes " + std::string(bytes->begin(), bytes->end());
  const auto& text = std::get<JsonArgsText>(args);
  if (text.bytes_key.empty()) return "text " + text.text;
  return "text " + text.text + " + " + text.bytes_key + "=" +
         std::string(text.bytes.begin(), text.bytes.end());
}

TEST(CallArgs, EachMessageKindAndALostUpload) {
  using Kind = CallMessage::Kind;
  const std::string lost(kLostUploadText);
  struct Case {
    const char* what;
    CallMessage message;  // an upload "kept" names the bytes "abc" kept for the case
    std::string args;     // shown, or the error text
  };
  const Case cases[] = {
      {"no arguments", {Kind::args, "c", "", "", ""}, "value {}"},
      {"arguments as text", {Kind::args, "c", R"({"a":1})", "", ""}, R"(text {"a":1})"},
      {"bytes", {Kind::bytes, "c", "", "kept", ""}, "bytes abc"},
      {"one member's bytes",
       {Kind::bytes_member, "c", R"({"b":2})", "kept", "bytes"},
       R"(text {"b":2} + bytes=abc)"},
      {"bytes never posted", {Kind::bytes, "c", "", "other", ""}, lost},
      {"other members that are no object", {Kind::bytes_member, "c", "[1]", "kept", "bytes"}, lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UploadTable uploads("token", "qyapp://localhost");
    const auto now = UploadTable::Clock::now();
    CallMessage message = c.message;
    const std::string id = uploads.keep({'a', 'b', 'c'}, now);
    if (message.upload == "kept") message.upload = id;
    auto args = call_args(&uploads, message, now);
    EXPECT_EQ(args ? shown(*args) : args.error(), c.args);
    if (message.kind == Kind::args) continue;
    auto again = call_args(&uploads, message, now);
    EXPECT_EQ(again ? shown(*again) : again.error(), lost) << "bytes are claimed once";
  }
  EXPECT_EQ(call_args(nullptr, {Kind::bytes, "c", "", "u1", ""}, UploadTable::Clock::now()).error(), lost);
}

TEST(CallArgs, ShellCommandsTakeNoBytes) {
  EXPECT_EQ(shown(shell_args(RawBytes{'a'})), "value {}");
  EXPECT_EQ(shown(shell_args(JsonArgsText{R"({"a":1})"})), R"(text {"a":1})");
  EXPECT_EQ(shown(shell_args(json{{"a", 1}})), R"(value {"a":1})");
}

}  // namespace
}  // namespace qy::shell
