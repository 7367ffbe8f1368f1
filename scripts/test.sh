#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the ThreadSanitizer build of the
# tests that run sixteen jobs at once.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
BUILD_DIR=build-tsan BUILD_TYPE=Debug ./scripts/build.sh -DVELMIRA_SANITIZE=thread -DVELMIRA_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -L concurrency
