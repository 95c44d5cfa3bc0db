#!/usr/bin/env bash
# Installs what building and testing need (Debian 12, as root). Quick when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libsodium-dev libbrotli-dev libsecret-1-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  xvfb xauth webkit2gtk-driver dbus gnome-keyring libsecret-tools minisign fonts-dejavu-core fonts-noto-color-emoji imagemagick
  openbox xdotool wmctrl xdg-utils sqlite3 brotli clang-19 libclang-rt-19-dev python3-openpyxl
)
# One query for all of them: one per package took half a second each on a busy machine.
declare -A present=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then present[$name]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${present[$p]:-}" ] || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's packages, from the lock file.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.qy-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi
