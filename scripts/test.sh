#!/usr/bin/env bash
# Installs, builds and runs every test: the native and page tests and the end-to-end journeys (ctest,
# under Xvfb, a private D-Bus session and an unlocked keyring), then the dispatcher fuzzer for a bounded
# time. Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1
./scripts/build.sh || exit 1

passed=0
failed=0

log=$(mktemp)
./scripts/with-test-env.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 2>&1 | tee "$log"
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
if [ -n "$summary" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
else
  echo "ctest gave no summary"
  failed=$((failed + 1))
fi
rm -f "$log"

# The dispatcher under libFuzzer with ASan and UBSan, about a minute.
fuzz_seconds=${QY_FUZZ_SECONDS:-60}
if cmake -S . -B build-fuzz -G Ninja -DQY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 >/dev/null &&
   cmake --build build-fuzz -j"$(nproc)" --target fuzz_dispatcher >/dev/null; then
  corpus=$(mktemp -d)
  cp native/fuzz/corpus/dispatcher/* "$corpus"/
  if ASAN_OPTIONS=detect_leaks=1 ./build-fuzz/fuzz_dispatcher -max_total_time="$fuzz_seconds" -timeout=30 \
       -rss_limit_mb=4096 -print_final_stats=1 "$corpus" > build-fuzz/fuzz.log 2>&1; then
    echo "fuzz_dispatcher: no findings in ${fuzz_seconds} s ($(grep -m1 -E 'stat::number_of_executed_units' build-fuzz/fuzz.log | awk '{print $2}') runs)"
    passed=$((passed + 1))
  else
    echo "fuzz_dispatcher: FAILED"
    tail -n 60 build-fuzz/fuzz.log
    failed=$((failed + 1))
  fi
  rm -rf "$corpus"
else
  echo "fuzz_dispatcher: build FAILED"
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
