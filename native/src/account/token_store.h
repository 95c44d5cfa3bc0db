// The account tokens between runs, in the Secret Service only (never a file, a log or an error text).
// Threads: any runtime task; the calls block on D-Bus, so never the main thread.
#pragma once

namespace qy::account {

// Items carry the attribute "kind" ("access" or "refresh") under this schema, which the API-key migration
// (attributes "service" = "quillory-desktop" and "username") never matches.
inline constexpr const char* kTokenSchemaName = "com.hollowmere.quillory-desktop.account";

}  // namespace qy::account
