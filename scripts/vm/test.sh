#!/usr/bin/env bash
# Runs the test machine's scenarios (tests/vm) on a build, one after the other:
#   scripts/vm/test.sh [BUILD_DIR]        (default build/)
# VM_SCENARIOS picks scenarios. Each run leaves BUILD/vm/<scenario>/console.log and its
# results; a failing scenario shows its own output (with the station's output and the
# last kernel messages) and the end of the console. Skipped, with a message, only where
# this machine cannot run QEMU at all.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build}
scenarios=${VM_SCENARIOS:-boot usb_front discovery capability hotplug hang eject production}
if ! qemu-system-x86_64 -version > /dev/null 2>&1; then
  echo "vm: skipped: this machine cannot run QEMU (qemu-system-x86_64 missing or not runnable)"
  exit 0
fi
passed=0
failed=0
for scenario in $scenarios; do
  if "$repo/scripts/vm/run.sh" "$scenario" --build "$build"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    dir=$build/vm/$scenario
    echo "---- vm: $scenario failed; its output ($dir/results/scenario.log):"
    tail -n 150 "$dir/results/scenario.log" 2> /dev/null || echo "(none came back)"
    echo "---- the end of its console ($dir/console.log):"
    tail -n 40 "$dir/console.log" 2> /dev/null
  fi
done
echo "vm: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
