#!/usr/bin/env bash
# Runs a command the way the tests need it: an X server (Xvfb) with a small window manager, a private
# D-Bus session with an unlocked gnome-keyring, and a throwaway HOME and XDG folders.
# Usage: scripts/with-test-env.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${QY_TEST_ENV_INNER:-}" ]; then
  export QY_TEST_ENV_INNER=1
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/qy-test-env.XXXXXX")
  export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
         XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
  status=0
  # No key repeat: a driver's key held down longer than the repeat delay (a starved xdotool between its
  # press and release) would type its letter again, where a person's quick press never does.
  xvfb-run -a -s "-screen 0 1280x800x24 -r" dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$tmp"
  exit $status
fi
# Inside the bus: unlock a keyring for the Secret Service and start a window manager.
echo -n qy-test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || true
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null || true' EXIT
  sleep 0.3
fi
"$@"
