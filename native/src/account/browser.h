// The desktop's default browser. Threads: any; `open_in_browser` blocks up to two seconds for the opener's
// verdict, so call it from a runtime task, never from the main thread.
#pragma once
#include <string>
#include <string_view>

#include "util/result.h"

namespace qy::account {

// Only http and https addresses (scheme in any case) may be opened.
Result<void> check_browser_url(std::string_view url);

// Hands the address to xdg-open (found on PATH); the error is the system's text.
Result<void> open_in_browser(const std::string& url);

}  // namespace qy::account
