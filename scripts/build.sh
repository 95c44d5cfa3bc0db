#!/usr/bin/env bash
# Builds the page (ui/dist) and the native side into build/, each only when its inputs changed.
#   scripts/build.sh        everything: the application, the tools, every test program and benchmark
#   scripts/build.sh app    the page and the application alone (what starting it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}

# What the page's build reads, as one hash: every file of ui/ but its output, the installed packages
# included (names, sizes and times: npm ci makes them anew, and an edit or a touch both count), the
# content of the page's own files, Node's version and the settings Vite takes from the environment.
# Vite's and vitest's caches and our own stamps are not inputs.
page_inputs() {
  (
    cd ui
    node --version 2>/dev/null || true
    env | LC_ALL=C grep -E '^(VITE_|NODE_ENV=)' | LC_ALL=C sort || true
    find . \( -path ./dist -o -path ./node_modules/.vite -o -path ./node_modules/.vite-temp \
        -o -path ./node_modules/.cache -o -path './node_modules/.qy-*' \) -prune \
        -o ! -type d -printf '%y %p %s %T@ %l\n' | LC_ALL=C sort
    find . \( -path ./dist -o -path ./node_modules \) -prune -o -type f -print0 | LC_ALL=C sort -z |
      xargs -0 -r sha256sum
  ) | sha256sum
}

# The built page as one hash, so a removed or changed ui/dist is built again.
page_output() {
  (cd ui/dist && find . -printf '%y %p\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z |
    xargs -0 -r sha256sum) | sha256sum
}

if [ -f ui/package.json ]; then
  stamp=ui/node_modules/.qy-page-stamp
  inputs=$(page_inputs)
  if [ -f "$stamp" ] && [ -d ui/dist ] && [ "$(< "$stamp")" = "$inputs $(page_output)" ]; then
    echo "page: up to date"
  else
    # No stamp while building: a build that fails or is stopped leaves none behind.
    rm -f "$stamp"
    (cd ui && npm run build --silent)
    # The inputs as they were before the build: a file changed during it makes the next build run again.
    if [ -d ui/node_modules ] && [ -f ui/dist/index.html ]; then
      printf '%s %s\n' "$inputs" "$(page_output)" > "$stamp.tmp"
      mv -f "$stamp.tmp" "$stamp"
    fi
  fi
fi

# The native side: ninja re-runs cmake itself when a CMake file (or a globbed folder) changed, so cmake is
# run here only for a new build folder or a setting this build needs that the folder lacks.
declare -A cached=()
if [ -f build/CMakeCache.txt ]; then
  while IFS= read -r line; do
    [[ "$line" =~ ^([A-Za-z0-9_.+-]+):[A-Z]+=(.*)$ ]] && cached[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  done < build/CMakeCache.txt
fi
configure() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQY_UPDATE_TEST_PROGRAMS="$1" >/dev/null
}
fresh=false
if [ ! -f build/build.ninja ] || [ "${cached[CMAKE_GENERATOR]:-}" != Ninja ] ||
   [ "${cached[CMAKE_BUILD_TYPE]:-}" != RelWithDebInfo ]; then
  fresh=true
fi
if [ "$mode" = app ]; then
  # Nothing for tests at configure time either (the updater's test key pair); a later full build adds it.
  # A folder that has the test programs already keeps them: the application does not depend on them.
  if $fresh; then configure OFF; fi
  cmake --build build -j"$(nproc)" --target quillory-desktop
else
  if $fresh || [ "${cached[QY_UPDATE_TEST_PROGRAMS]:-}" != ON ]; then configure ON; fi
  cmake --build build -j"$(nproc)"
fi
