// The application's built-in identity and its one window, as the shell and the page see them.
#pragma once
#include <string>
#include <string_view>

#include "util/settings.h"

namespace qy::shell {

inline constexpr std::string_view kProductName = "quillory-desktop";
// The version is the build's (the project's by default; test programs of the updater carry others).
#ifndef QY_APP_VERSION
#define QY_APP_VERSION "1.0.6"
#define QY_APP_VERSION_MAJOR 1
#define QY_APP_VERSION_MINOR 0
#define QY_APP_VERSION_PATCH 6
#endif
inline constexpr std::string_view kVersion = QY_APP_VERSION;
inline constexpr int kVersionMajor = QY_APP_VERSION_MAJOR, kVersionMinor = QY_APP_VERSION_MINOR,
                     kVersionPatch = QY_APP_VERSION_PATCH;
inline constexpr std::string_view kIdentifier = "com.hollowmere.quillory-desktop";
inline constexpr std::string_view kAuthors = "Hollowmere";
inline constexpr std::string_view kDescription = "Quillory Desktop \u2014 local Prompt Studio";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kDefaultWidth = 800;
inline constexpr int kDefaultHeight = 600;

// The page's own secure origin (embedded assets) and the local-file protocol.
inline constexpr std::string_view kAppScheme = "qyapp";
inline constexpr std::string_view kAppOrigin = "qyapp://localhost";
inline constexpr std::string_view kFileScheme = "qyfile";

// The default window icon: 32 x 32 RGBA, 8 bits per channel.
inline constexpr int kIconSize = 32;
inline constexpr std::size_t kIconBytes = 32 * 32 * 4;

// The updater's release manifest: the release host with the fixed path "/updater/latest.json"; the
// setting replaces the whole address.
inline constexpr const char* kUpdaterEndpointEnv = "QUILLORY_UPDATER_ENDPOINT";
inline constexpr const char* kUpdaterEndpointDefault = "https://releases.hollowmere.com/updater/latest.json";
inline std::string updater_endpoint() { return qy::setting(kUpdaterEndpointEnv, kUpdaterEndpointDefault); }

}  // namespace qy::shell
