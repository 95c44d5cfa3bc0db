// Setup steps 1-5 of the start-up: data folder, database, HTTP client, AppState. The window shell
// calls `setup_state` and then builds the menu and the tray itself.
#pragma once
#include <memory>
#include <string>

#include "app/app_state.h"
#include "util/result.h"

namespace qy {

// The data folder ($XDG_DATA_HOME/quillory-desktop, else ~/.local/share/quillory-desktop), looked up
// afresh on every call; creates nothing. Fails with "Could not resolve local data directory".
Result<std::string> app_data_dir();

// Opens (creating if missing) and migrates the database file; fails with the database error text.
Result<Connection> open_database(const std::string& path);

// The one HTTP client of the process (one pool, 300 s per request). Fails with the client's error.
Result<std::shared_ptr<net::HttpClient>> build_http_client();

// Removes, on a runtime task, what writes into the output folder that were killed half-way left behind
// (their temporary files, untouched for longer than any live write can take).
void sweep_abandoned_output_writes(const std::string& data_dir);

// Steps 1-5: fails with "Could not resolve local data directory", "Database init failed: ..." or
// "HTTP client: ...".
Result<std::shared_ptr<AppState>> setup_state();

}  // namespace qy
