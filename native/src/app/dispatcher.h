// The program's one command table and handler: the store, provider and account rows, plus the rows the
// layers above add at start-up (the shell's). Called on the main thread for every page call the bridge
// lets through.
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

// Names of the program's own commands (store, provider and account rows), sorted: what runs without a
// window. Rows added with add_command_rows are not among them.
const std::vector<std::string>& command_names();

// Page calls still running whose data must not be lost when the program ends (the telemetry hand-over).
int handover_calls_in_flight();

// Adds rows of a layer above (the shell adds its own). Call before the first call is dispatched, from any
// thread; once the table is built (at the first lookup) this throws std::logic_error.
using RegisterRows = void (*)(CommandRegistry&);
void add_command_rows(RegisterRows rows);

// The one table: the rows of every area, built once at the first use; lookups from any thread.
const CommandRegistry& program_commands();

// Runs one row: the arguments taken, every exception caught and answered (synchronous rows on the
// caller's thread; asynchronous ones on a task of `host`'s runtime, whose failure handler also answers
// for the tasks the body spawns). `reply` answers once.
void run_command(DispatchHost& host, CommandCall call, const CommandRegistry::Entry& entry, Reply reply);

}  // namespace qy
