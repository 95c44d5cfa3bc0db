// The release manifest at the updater's endpoint, and this platform's entry in it. Pure; any thread.
//
//   { "version": "1.0.7", "notes": "…", "pub_date": "2025-06-01T12:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://…", "signature": "<Base64 of the .minisig text>" } } }
//
// "notes" and "pub_date" may be absent or null; other platforms' entries are ignored.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "updater/semver.h"
#include "util/result.h"

namespace qy::updater {

// This build's platform key in the manifest ("linux-x86_64", "linux-aarch64").
std::string_view platform_key();

struct Release {
  std::string version;
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the package for `platform`
  std::string signature;  // Base64 of the package's .minisig text, as the manifest gives it
  json raw;               // the whole manifest
};

// The manifest's JSON text; the error says what is wrong ("Invalid release manifest: …", or that the
// release has no package for `platform`).
Result<Release> read_manifest(std::string_view text, std::string_view platform);

}  // namespace qy::updater
