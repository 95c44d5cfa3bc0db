// Setup steps 1-5 of the start-up: data folder, database, HTTP client, AppState. The window shell
// calls `setup_state` and then builds the menu and the tray itself.
#pragma once
#include <memory>
#include <string>

#include "net/http_client.h"
#include "store/app_state.h"
#include "store/data_dir.h"
#include "store/database.h"
#include "util/result.h"

namespace qy {

// Removes, on a runtime task, what writes into the output folder that were killed half-way left behind
// (their temporary files, untouched for longer than any live write can take).
void sweep_abandoned_output_writes(const std::string& data_dir);

// Steps 1-5: fails with "Could not resolve local data directory", "Database init failed: ..." or
// "HTTP client: ...".
Result<std::unique_ptr<AppState>> setup_state();

}  // namespace qy
