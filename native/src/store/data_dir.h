// The data folder. Any thread.
#pragma once
#include <string>

#include "util/result.h"

namespace qy {

// The data folder ($XDG_DATA_HOME/quillory-desktop, else ~/.local/share/quillory-desktop), looked up
// afresh on every call; creates nothing. Fails with "Could not resolve local data directory".
Result<std::string> app_data_dir();

}  // namespace qy
