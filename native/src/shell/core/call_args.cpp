/*
 * Turns a parsed message into the command's arguments, leaving JSON as unparsed text and claiming
 * uploaded bytes by their id. Shell commands then pass through shell_args, which swaps raw bytes
 * for an empty object.
 */
#include "shell/core/call_args.h"

namespace qy::shell {

std::expected<CallArgs, std::string> call_args(UploadTable* uploads, CallMessage message,
                                               UploadTable::Clock::time_point now) {
  if (message.kind == CallMessage::Kind::args) {
    if (message.json.empty()) return CallArgs(json::object());
    return CallArgs(JsonArgsText{std::move(message.json)});
  }
  auto bytes = uploads ? uploads->claim(message.upload, now) : std::nullopt;
  if (!bytes) return std::unexpected(std::string(kLostUploadText));
  if (message.kind == CallMessage::Kind::bytes) return CallArgs(std::move(*bytes));
  const std::string& rest = message.json;
  // Tests only the outer braces: "{}" passes, "[1]" is refused, and malformed text between braces
  // is left to whoever parses it.
  if (rest.size() < 2 || rest.front() != '{' || rest.back() != '}')
    return std::unexpected(std::string(kLostUploadText));
  return CallArgs(JsonArgsText{std::move(message.json), std::move(message.bytes_key), std::move(*bytes)});
}

CallArgs shell_args(CallArgs args) {
  if (std::holds_alternative<RawBytes>(args)) return json::object();
  return args;
}

}  // namespace qy::shell
