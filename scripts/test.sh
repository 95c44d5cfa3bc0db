#!/usr/bin/env bash
# Installs, builds and runs every test: the native and page tests and the end-to-end journeys (ctest,
# under Xvfb, a private D-Bus session and an unlocked keyring), then every fuzz target for a bounded time.
# Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1
./scripts/build.sh || exit 1

# Everything the tests write to a temporary folder goes below one folder of this run, removed at the end
# whatever happens, so the machine keeps nothing of the run.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/qy-test-run.XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
# A run that is stopped goes the same way out.
trap 'exit 130' INT
trap 'exit 143' TERM
export TMPDIR="$run_tmp"

passed=0
failed=0

# One ctest run: its summary line is added to the totals.
run_ctest() {
  local log
  log=$(mktemp)
  ./scripts/with-test-env.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 "$@" 2>&1 |
    tee "$log"
  local summary
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$summary" ]; then
    local total bad
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  elif ! grep -q 'No tests were found' "$log"; then
    echo "ctest gave no summary"
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

run_ctest -LE e2e
# The journeys drive real windows: they run after the rest, so a loaded machine's build and unit tests do
# not starve them. Each runs once; a journey waits for what it needs, it is never tried again.
run_ctest -L e2e

# Every libFuzzer target with ASan and UBSan: the two that reach the dispatcher (parsed values, a page
# call's text) for about a minute each, the others shorter.
if cmake -S . -B build-fuzz -G Ninja -DQY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null &&
   cmake --build build-fuzz -j"$(nproc)" >/dev/null; then
  for target in build-fuzz/fuzz_*; do
    [ -x "$target" ] && [ -f "$target" ] && [[ "$target" != *.* ]] || continue
    name=$(basename "$target")
    seconds=${QY_FUZZ_SECONDS:-20}
    case "$name" in fuzz_dispatcher | fuzz_page_call) seconds=${QY_FUZZ_DISPATCHER_SECONDS:-60} ;; esac
    corpus=$(mktemp -d)
    scratch=$(mktemp -d)
    seeds="native/fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/
    if TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
         -print_final_stats=1 "$corpus" > "build-fuzz/$name.log" 2>&1; then
      runs=$(grep -m1 -E 'stat::number_of_executed_units' "build-fuzz/$name.log" | awk '{print $2}')
      echo "$name: no findings in $seconds s ($runs runs)"
      passed=$((passed + 1))
    else
      echo "$name: FAILED"
      tail -n 60 "build-fuzz/$name.log"
      failed=$((failed + 1))
    fi
    rm -rf "$corpus" "$scratch"
  done
else
  echo "fuzz targets: build FAILED"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
