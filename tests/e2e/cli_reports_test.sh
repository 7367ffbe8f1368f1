#!/usr/bin/env bash
# What velmira-cli run leaves for a script: every job's verdict and report, however the
# disks come and go and however close together the reports are written, and an exit
# status that says whether anything was produced.
set -euo pipefail
cli=$1
controller=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$cli" run --workdir "$work" --set FlashTypeIndex=4 "$@" </dev/null; }
reports() { ls "$work" | grep -c -E "^[0-9]{12}-$1(_[0-9]+)?\.TXT$" || true; }

# No disk at all: nothing produced is not a success.
set +e
out=$(run --simulate 0 --clock-scale 200 --set FlashID=ECD3519558 2>&1)
rc=$?
set -e
[ "$rc" -eq 3 ] || { echo "a run without disks gave exit $rc"; echo "$out"; exit 1; }
grep -q '^0 of 0 disks passed$' <<<"$out" || { echo "$out"; exit 1; }

# Auto START, two disks in turn on port 1: each job counts and keeps its report, also
# the first disk's after it was pulled. Once with a flash ID that passes, once with one
# that fails. Station time runs slowly enough for the fixed schedule (slower again in a
# sanitizer build, VELMIRA_E2E_SLOWDOWN).
for verdict in pass fail; do
  rm -f "$work"/*.TXT
  [ "$verdict" = pass ] && id=ECD3519558 || id=ECD3519559
  set +e
  out=$(run --simulate 0 --clock-scale $((20 / ${VELMIRA_E2E_SLOWDOWN:-1})) --set FlashID=$id --auto-start --run-for 45 \
        --plug 1@1 --unplug 1@20 --plug 1@22)
  rc=$?
  set -e
  if [ "$verdict" = pass ]; then
    [ "$rc" -eq 0 ] && grep -q '^2 of 2 disks passed$' <<<"$out" || { echo "rc $rc"; echo "$out"; exit 1; }
  else
    [ "$rc" -eq 1 ] && grep -q '^0 of 2 disks passed$' <<<"$out" || { echo "rc $rc"; echo "$out"; exit 1; }
  fi
  [ "$(reports 0)" -eq 2 ] || { ls "$work"; exit 1; }
done

# Runs one after the other in one folder write their reports within the same seconds:
# none is lost.
rm -f "$work"/*.TXT
for n in 1 2 3; do
  run --simulate 16 --clock-scale 200 --set FlashID=ECD3519558 | grep -q '^16 of 16 disks passed$'
done
[ "$(ls "$work" | grep -c -E 'TXT$')" -eq 48 ] || { ls "$work"; exit 1; }
for s in $(seq 0 15); do
  [ "$(reports "$s")" -eq 3 ] || { echo "slot $s"; ls "$work"; exit 1; }
done

# Without the Force-CE routine no production job starts: each disk says why, and fails.
rm -f "$work"/*.TXT
mkdir "$work/controller"
cp "$controller"/*.bin "$work/controller/"
rm "$work/controller/routine-force-ce.bin"
set +e
out=$(run --simulate 2 --clock-scale 200 --set FlashID=ECD3519558 --controller-dir "$work/controller" 2>&1)
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "a run without the Force-CE routine gave exit $rc"; echo "$out"; exit 1; }
grep -q 'controller data: routine-force-ce.bin is missing' <<<"$out" || { echo "$out"; exit 1; }
verdicts=$(sed -n '/^Verdicts:$/,$p' <<<"$out")
[ "$(grep -c '^Slot  [12] .*| Controller file routine-force-ce.bin is missing$' <<<"$verdicts")" -eq 2 ] || { echo "$out"; exit 1; }
grep -q '^0 of 2 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
[ "$(ls "$work" | grep -c -E 'TXT$')" -eq 0 ] || { ls "$work"; exit 1; }
