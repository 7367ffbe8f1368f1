#!/usr/bin/env bash
# Only the tests labelled "threads" run under ThreadSanitizer. This runs every other test of
# a normal build ($1, default build/) with a probe that notes each process that starts a
# thread, and fails naming them: such a test needs the label.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
probe=$(find "$dir/tests" -maxdepth 1 -name 'libvelmira_thread_probe.so' | head -n 1)
[ -n "$probe" ] || { echo "check-thread-labels: no thread probe in $dir/tests (build it first)"; exit 2; }
notes=$(mktemp)
log=$(mktemp)
trap 'rm -f "$notes" "$log"' EXIT
if ! VELMIRA_THREAD_PROBE_OUT=$notes LD_PRELOAD=$PWD/$probe \
  ctest --test-dir "$dir" -LE '^threads$' -j"$(nproc)" --output-on-failure >"$log" 2>&1; then
  cat "$log"
  echo "check-thread-labels: a test failed with the probe loaded"
  exit 1
fi
if [ -s "$notes" ]; then
  echo "check-thread-labels: tests without the label \"threads\" started a thread:"
  sort -u "$notes" | sed 's/^/  /'
  exit 1
fi
echo "check-thread-labels: no test outside the label \"threads\" starts a thread"
