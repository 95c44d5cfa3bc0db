#include "app/dispatcher.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/commands.h"

namespace qy {
namespace {

std::string failed_text(const std::string& name, const std::optional<std::string>& what) {
  return "command " + name + " failed" + (what ? ": " + *what : std::string());
}

void run_entry(DispatchHost& host, CommandCall& call, const CommandRegistry::Entry& entry, const Reply& reply) {
  Args args(host, call, entry.reads_args);
  entry.run(args, reply);
}

// Calls that carry data the page hands over on its way out; the close road lets them finish.
std::atomic<int> g_handover_calls{0};

bool is_handover(const std::string& name) { return name == "telemetry_send_batch"; }

}  // namespace

int handover_calls_in_flight() { return g_handover_calls.load(); }

namespace {

// Rows of the areas above this layer (the shell's), added before the table is built.
struct AddedRows {
  std::mutex mutex;
  std::vector<RegisterRows> rows;
  bool built = false;
};

AddedRows& added_rows() {
  static AddedRows added;
  return added;
}

struct CommandTable {
  CommandRegistry registry;
  std::vector<std::string> program_names;  // the program's own rows, before the added ones
};

// Built once, at the first lookup; read-only after, so any thread may look up.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    register_store_commands(t.registry);
    register_provider_commands(t.registry);
    register_account_commands(t.registry);
    t.program_names = t.registry.names();
    AddedRows& added = added_rows();
    std::lock_guard lock(added.mutex);
    added.built = true;
    for (RegisterRows rows : added.rows) rows(t.registry);
    return t;
  }();
  return table;
}

}  // namespace

void add_command_rows(RegisterRows rows) {
  AddedRows& added = added_rows();
  std::lock_guard lock(added.mutex);
  // A row added later would be missing for the calls already looked up.
  if (added.built) throw std::logic_error("command rows added after the table was built");
  added.rows.push_back(rows);
}

const CommandRegistry& program_commands() { return command_table().registry; }

void run_command(DispatchHost& host, CommandCall call, const CommandRegistry::Entry& entry, Reply reply) {
  if (!entry.async) {
    // A synchronous row runs on the caller's thread: this is its boundary, as the task is an async one's.
    try {
      run_entry(host, call, entry, reply);
    } catch (...) {
      reply(fail(failed_text(call.name, current_exception_text())));
    }
    return;
  }
  TaskRuntime* runtime = host.runtime ? host.runtime : &TaskRuntime::shared();
  // The task takes every argument itself, the state lookup included. Its handler answers for the body
  // and for every continuation the body spawns; a second answer is dropped.
  TaskFailure on_failure = [name = call.name, reply](std::optional<std::string> what) {
    reply(fail(failed_text(name, what)));
  };
  runtime->spawn(
      [&host, call = std::move(call), &entry, reply = std::move(reply)]() mutable { run_entry(host, call, entry, reply); },
      std::move(on_failure));
}

bool dispatch_command(DispatchHost& host, CommandCall call) {
  const auto* entry = program_commands().find(call.name);
  if (!entry) return false;
  if (is_handover(call.name)) {
    // answer_once calls this exactly once, also when a task ends without an answer.
    g_handover_calls.fetch_add(1);
    call.respond = [respond = std::move(call.respond)](Result<JsonText> answer) {
      if (respond) respond(std::move(answer));
      g_handover_calls.fetch_sub(1);
    };
  }
  Reply reply = answer_once(std::move(call.respond), call.name, host.calls);
  run_command(host, std::move(call), *entry, std::move(reply));
  return true;
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

const std::vector<std::string>& command_names() { return command_table().program_names; }

}  // namespace qy
