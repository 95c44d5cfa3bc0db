#!/usr/bin/env bash
# Installs, builds and starts the application. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh app
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/quillory-desktop
fi

# No display: a virtual screen of our own, with its number and authority file known, so that a second shell
# can reach it (screenshots, xdotool).
n=99
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
auth_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillory-xvfb.XXXXXX")
export XAUTHORITY="$auth_dir/Xauthority" DISPLAY=":$n"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
Xvfb "$DISPLAY" -auth "$XAUTHORITY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$auth_dir"' EXIT
# A stopped start goes the same way out, so the screen never outlives it.
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start on $DISPLAY" >&2; exit 1; }
  sleep 0.1
done
cat <<MSG
No display: the window runs on a virtual screen (Xvfb).
  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY
From another shell, e.g.:  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root shot.png
MSG
dbus-run-session -- build/quillory-desktop
