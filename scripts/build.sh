#!/usr/bin/env bash
# Builds the page (ui/dist) and the native side into build/.
#   scripts/build.sh        everything: the application, the tools, every test program and benchmark
#   scripts/build.sh app    the page and the application alone (what starting it needs)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
if [ -f ui/package.json ]; then
  (cd ui && npm run build --silent)
fi
if [ "$mode" = app ]; then
  # Nothing for tests at configure time either (the updater's test key pair); a later full build adds it.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQY_UPDATE_TEST_PROGRAMS=OFF >/dev/null
  cmake --build build -j"$(nproc)" --target quillory-desktop
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQY_UPDATE_TEST_PROGRAMS=ON >/dev/null
  cmake --build build -j"$(nproc)"
fi
