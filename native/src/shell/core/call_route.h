// Where the bridge sends a page call once it knows the call comes from the application's own page.
// Main thread.
#pragma once
#include "app/dispatcher.h"
#include "shell/core/permissions.h"

namespace qy::shell {

// Answers `call` exactly once: a shell name the permission list refuses for `origin`, a permitted shell
// name with no row and an unknown program name are answered here, directly; every row runs through
// dispatch_command, whose guard answers it (also when the row forgets to). `before_program_call` runs
// before a program command is dispatched, never before a shell row (those run while the program starts).
void route_page_call(DispatchHost& host, CommandCall call, const CallOrigin& origin,
                     void (*before_program_call)());

}  // namespace qy::shell
