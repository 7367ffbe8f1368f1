#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the ThreadSanitizer build of the
# tests that run sixteen jobs at once.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The layer rules, and the Qt-free core and simulator built and tested in a configuration without Qt.
./scripts/check_layers.sh --build
BUILD_DIR=build-tsan BUILD_TYPE=Debug ./scripts/build.sh -DVELMIRA_SANITIZE=thread -DVELMIRA_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -L concurrency

# The readers of the station's text files under libFuzzer for a bounded time (a clang build).
CC=clang CXX=clang++ \
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMIRA_BUILD_FUZZ=ON -DVELMIRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target velmira_ini_inf_fuzzer
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Its progress lines go to a file; on a failure the end of it is shown.
fuzzlog=build-fuzz/fuzz.log
if ! ./build-fuzz/fuzz/velmira_ini_inf_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" -max_len=65536 \
  -print_final_stats=1 "$corpus" fuzz/corpus/ini_inf >"$fuzzlog" 2>&1; then
  tail -n 60 "$fuzzlog"
  echo "fuzzing found a failure (full log: $fuzzlog)"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$fuzzlog" || tail -n 5 "$fuzzlog"
