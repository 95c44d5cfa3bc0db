// The database open with its schema, migrations and the one-time key migration.
// Threads: the setup step on the main thread, before AppState exists (no lock).
#pragma once
#include <string>
#include <vector>

#include "store/credential_store.h"
#include "store/database.h"
#include "util/result.h"

namespace qy {

// open_database with the credential store that the key migration reads (tests give a fake).
Result<Connection> open_database_with(const std::string& path, CredentialStore& store);

// The column names of a table in table order, from "PRAGMA table_info(<table>)".
Result<std::vector<std::string>> table_column_names(sqlite3* db, const std::string& table);

}  // namespace qy
