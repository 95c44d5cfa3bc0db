/*
 * Gathers the embedded assets, icon, permission list and updater settings into one value; the
 * table and icon bytes are only pointed to, so they must outlive it.
 */
#include "shell/core/app_context.h"

#include "shell/core/identity.h"
#include "shell/core/permissions.h"

#ifndef QY_UPDATER_PUBLIC_KEY
#define QY_UPDATER_PUBLIC_KEY ""
#endif

namespace qy::shell {

AppContext app_context(const EmbeddedAssetTable& assets, std::span<const std::uint8_t> icon_rgba) {
  AppContext ctx;
  ctx.assets = &assets;
  ctx.icon_rgba = icon_rgba;
  ctx.permissions = permitted_shell_commands();
  ctx.updater_endpoint = updater_endpoint();
  ctx.updater_public_key = QY_UPDATER_PUBLIC_KEY;
  return ctx;
}

}  // namespace qy::shell
