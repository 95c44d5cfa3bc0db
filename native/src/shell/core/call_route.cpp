#include "shell/core/call_route.h"

#include <utility>

namespace qy::shell {

void route_page_call(DispatchHost& host, CommandCall call, const CallOrigin& origin,
                     void (*before_program_call)()) {
  const bool shell_name = is_shell_command_name(call.name);
  if (shell_name && !shell_command_allowed(call.name, origin))
    return call.respond(fail(shell_command_refused_text(call.name)));
  if (!shell_name && before_program_call) before_program_call();
  // dispatch_command takes the call; a name it does not know leaves the answer to us.
  Reply respond = call.respond;
  const std::string name = call.name;
  if (dispatch_command(host, std::move(call))) return;
  respond(fail(shell_name ? shell_command_unavailable_text(name) : command_not_found_text(name)));
}

}  // namespace qy::shell
