// The program's one command handler. Called on the main thread for every page call whose name is not
// a shell command.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "store/app_state.h"
#include "runtime/runtime.h"
#include "util/result.h"

namespace qy {

// What the dispatcher needs of the shell: the state registry, the application handle, the runtime.
struct DispatchHost {
  // The registered AppState, or null before the setup step has handed it over.
  std::function<std::shared_ptr<AppState>()> state;
  AppHandle* app = nullptr;
  TaskRuntime* runtime = nullptr;
};

using RawBytes = std::vector<uint8_t>;

// Arguments still as the JSON text the page sent. Only the values a command takes are parsed, so a
// large byte array never becomes a tree of JSON nodes.
struct JsonArgsText {
  std::string text;
};

struct CommandCall {
  std::string name;
  // The call's body: JSON (parsed, or as text), or raw bytes when the page sent bytes.
  std::variant<json, RawBytes, JsonArgsText> args;
  // Answers the page once: the result's JSON text, or the error text.
  Reply respond;
};

// `host` must outlive every task the call starts.
// True when the name is a command of the table: the call is then answered exactly once (before return
// for a synchronous command, later from a task for an asynchronous one). False leaves it unanswered.
bool dispatch_command(DispatchHost& host, CommandCall call);

// The shell's refusal of a name that is not a command.
std::string command_not_found_text(const std::string& name);

// Names of every command in the table.
const std::vector<std::string>& command_names();

}  // namespace qy
