// The arguments a page call hands to its command, taken from its message (core/call_message.h). Bytes
// never ride in the message itself: the bridge's world posts them to the application scheme first
// (core/uploads.h) and the message names that upload, since a long text or typed array is slow to carry
// this way. Main thread (the upload table's).
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "shell/core/call_message.h"
#include "shell/core/uploads.h"
#include "store/command_registry.h"

namespace qy::shell {

// A call naming bytes that were never posted, already taken or dropped for waiting too long.
inline constexpr std::string_view kLostUploadText = "IPC call refused: its bytes did not reach the shell";

using CallArgs = std::variant<json, RawBytes, JsonArgsText>;

// The call's body: the JSON text of the page's arguments (parsed only where a command takes a value), or
// the raw bytes of its upload (claimed from `uploads` at `now`) when the page sent a typed array or an
// ArrayBuffer. A call whose one member's bytes came so carries the JSON text of the other members and the
// bytes as they are, which the command reads as that member's array of numbers. Fails with
// kLostUploadText when the upload is not there (or `uploads` is null), or the other members are no object.
std::expected<CallArgs, std::string> call_args(UploadTable* uploads, CallMessage message,
                                               UploadTable::Clock::time_point now);

// Shell commands read their arguments with the program's reader (a value nested too deep is refused as
// such); bytes carry no keyed arguments for them.
CallArgs shell_args(CallArgs args);

}  // namespace qy::shell
