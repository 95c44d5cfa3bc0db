// The shell's self-updater commands (check, download, install, download_and_install) over the updater
// library, with this build's endpoint, public key, version and executable.
#pragma once
#include "store/command_registry.h"

namespace qy::shell {

// Adds the four "plugin:updater|…" rows. Each runs on a runtime task: they wait on the network and disk.
void register_updater_commands(CommandRegistry& registry);

}  // namespace qy::shell
