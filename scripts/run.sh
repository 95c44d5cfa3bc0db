#!/usr/bin/env bash
# Installs, builds and starts the application. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ ! -x build/quillory-desktop ]; then
  # The window shell is not built yet: show that the command layer answers.
  exec build/quillory-invoke provider_kinds_list
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/quillory-desktop
fi
echo "No display: starting under Xvfb (a virtual screen; take screenshots with: import -window root shot.png)."
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- build/quillory-desktop
