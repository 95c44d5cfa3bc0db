// The program's one command handler. Called on the main thread for every page call whose name is not
// a shell command.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "runtime/runtime.h"
#include "store/command_registry.h"
#include "util/result.h"

namespace qy {

// `host` must outlive every task the call starts.
// True when the name is a command of the table: the call is then answered exactly once (before return
// for a synchronous command, later from a task for an asynchronous one). False leaves it unanswered.
bool dispatch_command(DispatchHost& host, CommandCall call);

// The shell's refusal of a name that is not a command.
std::string command_not_found_text(const std::string& name);

// Names of every command in the table.
const std::vector<std::string>& command_names();

// Page calls still running whose data must not be lost when the program ends (the telemetry hand-over).
int handover_calls_in_flight();

// The program's registry: the rows of every area.
const CommandRegistry& program_commands();

// Runs one row: the arguments taken, every exception caught and answered (synchronous rows on the
// caller's thread; asynchronous ones on a task of `host`'s runtime, whose failure handler also answers
// for the tasks the body spawns). `reply` answers once.
void run_command(DispatchHost& host, CommandCall call, const CommandRegistry::Entry& entry, Reply reply);

}  // namespace qy
