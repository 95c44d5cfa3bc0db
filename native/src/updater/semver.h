// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence, for deciding whether
// a release is newer than the running program. Pure; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qy::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

// A version text, with an optional leading "v"; build metadata is accepted and ignored. Nothing for
// anything else (leading zeros, empty identifiers, missing parts).
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0 or >0 by semantic-version precedence (a pre-release sorts before its release).
int compare(const SemVer& a, const SemVer& b);

}  // namespace qy::updater
