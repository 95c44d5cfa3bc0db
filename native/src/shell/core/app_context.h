// The application context: the built-in configuration the shell runs with, assembled once before the
// event loop starts (on its own thread with an 8 MiB stack).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/core/asset_table.h"

namespace qy::shell {

struct AppContext {
  const EmbeddedAssetTable* assets = nullptr;
  std::span<const std::uint8_t> icon_rgba;  // 32 x 32 RGBA, empty when the build has none
  std::span<const std::string_view> permissions;
  std::string updater_endpoint;
  std::string updater_public_key;
};

// Reads nothing but the built-in values and the updater endpoint setting; changes nothing.
AppContext app_context(const EmbeddedAssetTable& assets, std::span<const std::uint8_t> icon_rgba);

}  // namespace qy::shell
