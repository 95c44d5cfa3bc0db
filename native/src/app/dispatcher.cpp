#include "app/dispatcher.h"

#include <atomic>
#include <optional>
#include <string>

#include "app/commands.h"

namespace qy {
namespace {

std::string failed_text(const std::string& name, const std::optional<std::string>& what) {
  return "command " + name + " failed" + (what ? ": " + *what : std::string());
}

void run_entry(DispatchHost& host, const CommandCall& call, const CommandRegistry::Entry& entry,
               const Reply& reply) {
  Args args(host, call);
  entry.run(args, reply);
}

// Calls that carry data the page hands over on its way out; the close road lets them finish.
std::atomic<int> g_handover_calls{0};

bool is_handover(const std::string& name) { return name == "telemetry_send_batch"; }

}  // namespace

int handover_calls_in_flight() { return g_handover_calls.load(); }

const CommandRegistry& program_commands() {
  static const CommandRegistry registry = [] {
    CommandRegistry r;
    register_store_commands(r);
    register_provider_commands(r);
    register_account_commands(r);
    return r;
  }();
  return registry;
}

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
      [&host, call = std::move(call), &entry, reply = std::move(reply)] { run_entry(host, call, entry, reply); },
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

const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = program_commands().names();
  return names;
}

}  // namespace qy
