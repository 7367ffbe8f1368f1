#!/usr/bin/env bash
# Builds and runs every test, in these steps (TEST_STEPS picks some, in this order):
#   normal  the normal build (build/) and the whole suite, the check that every test
#           that starts a thread carries the label "threads", and the layer rules with the
#           Qt-free build (build-noqt/)
#   vm      the scenarios of tests/vm in a QEMU test machine on build/'s velmira-cli
#           (the real Linux backend on simulated disks served as USB devices)
#   asan    the whole suite under AddressSanitizer and UBSan (build-asan/)
#   tsan    the tests labelled "threads" under ThreadSanitizer (build-tsan/)
#   fuzz    the readers of the station's text files under libFuzzer for FUZZ_SECONDS (60)
# VELMIRA_WERROR=ON makes every warning an error (CI); BUILD_JOBS limits parallel builds.
# The records tests run against SQLite and against a throwaway PostgreSQL server started
# here (scripts/pg-test-server.sh, stopped at the end) unless VELMIRA_TEST_PG already names
# one; without the server programs the PostgreSQL cases are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
steps=" ${TEST_STEPS:-normal vm asan tsan fuzz} "
werror=-DVELMIRA_WERROR=${VELMIRA_WERROR:-OFF}
jobs=$(nproc)
step() { [[ $steps == *" $1 "* ]]; }
started=$SECONDS
say() { echo "== test.sh: $* ($((SECONDS - started)) s)"; }

pgdir=""
corpus=""
cleanup() {
  if [ -n "$pgdir" ]; then
    ./scripts/pg-test-server.sh stop "$pgdir" || true
    rm -rf "$pgdir"
  fi
  [ -z "$corpus" ] || rm -rf "$corpus"
}
trap cleanup EXIT
if [ -z "${VELMIRA_TEST_PG:-}" ] && { step normal || step asan || step tsan; }; then
  pgdir=$(mktemp -d)
  if VELMIRA_TEST_PG=$(./scripts/pg-test-server.sh start "$pgdir" "${PG_TEST_PORT:-54329}"); then
    export VELMIRA_TEST_PG
    say "PostgreSQL test server: $VELMIRA_TEST_PG"
  else
    rm -rf "$pgdir"
    pgdir=""
    # CI (VELMIRA_REQUIRE_PG=1) tests on PostgreSQL or fails.
    [ "${VELMIRA_REQUIRE_PG:-0}" != 1 ] || { say "no PostgreSQL test server could be started"; exit 1; }
    say "no PostgreSQL test server could be started: the PostgreSQL cases are skipped"
  fi
fi

if step normal; then
  say "normal build"
  ./scripts/build.sh "$werror"
  ctest --test-dir build --output-on-failure -j"$jobs"
  ./scripts/check-thread-labels.sh build
  # The layer rules, and the Qt-free core and simulator built and tested in a configuration
  # without Qt (a Debug build: it checks what builds, not how fast).
  BUILD_DIR=build-noqt BUILD_TYPE=Debug JOBS=$jobs ./scripts/check_layers.sh --build
fi

if step vm; then
  say "test machine scenarios"
  [ -x build/src/cli/velmira-cli ] || ./scripts/build.sh "$werror"
  ./scripts/vm/test.sh build
fi

# The sanitizer builds leave out the benchmarks and optimise a little (-O1), which keeps
# the suite fast and the reports readable.
sanitized=(-DVELMIRA_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1 "$werror")

if step asan; then
  say "AddressSanitizer and UBSan build"
  BUILD_DIR=build-asan BUILD_TYPE=Debug ./scripts/build.sh -DVELMIRA_SANITIZE=address,undefined "${sanitized[@]}"
  ASAN_OPTIONS="detect_leaks=1 detect_stack_use_after_return=1 strict_init_order=1 check_initialization_order=1" \
  UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi

if step tsan; then
  say "ThreadSanitizer build"
  BUILD_DIR=build-tsan BUILD_TYPE=Debug ./scripts/build.sh -DVELMIRA_SANITIZE=thread "${sanitized[@]}"
  # A simulated station of sixteen disks takes some 3.5 GB under ThreadSanitizer: as many
  # tests at once as the memory holds at 4 GB each, so none is killed for want of memory;
  # the few that need more are marked RUN_SERIAL and run alone.
  mem_gb=$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)
  tsan_jobs=$((mem_gb / 4))
  [ "$tsan_jobs" -ge 1 ] || tsan_jobs=1
  [ "$tsan_jobs" -le "$jobs" ] || tsan_jobs=$jobs
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j"$tsan_jobs" -L '^threads$'
fi

if step fuzz; then
  say "fuzz run"
  # The readers of the station's text files under libFuzzer for a bounded time (a clang build).
  CC=clang CXX=clang++ \
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMIRA_BUILD_FUZZ=ON -DVELMIRA_BUILD_BENCH=OFF \
    "$werror" >/dev/null
  cmake --build build-fuzz --target velmira_ini_inf_fuzzer ${BUILD_JOBS:+-j "$BUILD_JOBS"}
  corpus=$(mktemp -d)
  # Its progress lines go to a file; on a failure the end of it is shown.
  fuzzlog=build-fuzz/fuzz.log
  if ! ./build-fuzz/fuzz/velmira_ini_inf_fuzzer -max_total_time="${FUZZ_SECONDS:-60}" -max_len=65536 \
    -print_final_stats=1 "$corpus" fuzz/corpus/ini_inf >"$fuzzlog" 2>&1; then
    tail -n 60 "$fuzzlog"
    echo "fuzzing found a failure (full log: $fuzzlog)"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$fuzzlog" || tail -n 5 "$fuzzlog"
fi
say "all steps passed"
