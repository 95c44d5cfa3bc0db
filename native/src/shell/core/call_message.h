// The text a page call arrives as. The bridge's world posts each call as one string rather than an object:
// the main process's script heap then holds one value per call instead of an object and a value for each
// of its members, and the handler reads it with one copy. Its form:
//   token, kind digit, the command name as a JSON string literal, then by kind:
//   '0' the arguments' JSON text;
//   '1' the upload id as a JSON string literal (the call's bytes, posted ahead of it);
//   '2' the member's key and the upload id as JSON string literals, then the other members' JSON text.
// The name and ids are JSON literals so that any text the page gives as a name arrives exactly.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qy::shell {

struct CallMessage {
  enum class Kind { args, bytes, bytes_member };
  Kind kind = Kind::args;
  std::string cmd;
  std::string json;      // args, bytes_member: the JSON text as sent
  std::string upload;    // bytes, bytes_member: the id the bytes were kept under
  std::string bytes_key; // bytes_member: the member the bytes stand for
};

// nullopt when the text does not start with `token` or is not of that form.
std::optional<CallMessage> parse_call_message(std::string_view text, std::string_view token);

}  // namespace qy::shell
