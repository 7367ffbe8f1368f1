#!/usr/bin/env bash
# velmira-cli run with discovery on simulated disks: a fresh MP.INI learns the first 16
# ports in plug order and ignores a 17th; after Port Alignment and a restart only the
# ports plugged during the alignment count; Auto START produces a disk plugged later, and
# waits for one without keeping a core busy.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A sanitizer build does the same work more slowly (VELMIRA_E2E_SLOWDOWN): station time
# runs that much slower, so the schedules keep their order.
slow=${VELMIRA_E2E_SLOWDOWN:-1}
scale=$((200 / slow))
run() { "$cli" run --workdir "$work" --clock-scale "$scale" --set FlashTypeIndex=4 --set FlashID=ECD3519558 "$@" </dev/null; }

# Seventeen disks plugged one after the other (port 17 last).
plugs=()
for p in $(seq 1 17); do plugs+=(--plug "$p@$p"); done
out=$(run --simulate 0 "${plugs[@]}")
grep -q '^16 of 16 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
grep -q '^Port-15=' "$work/MP.INI"
! grep -q '^Port-16=' "$work/MP.INI" || { echo "a 17th port was learned"; cat "$work/MP.INI"; exit 1; }
rm -f "$work"/*.TXT

# Port Alignment with two disks, then a restart with three: the third port is ignored.
out=$(run --simulate 2 --align-ports)
grep -q '^2 of 2 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
grep -q '^Port-2=0' "$work/MP.INI"
grep -q '^Port-31=0' "$work/MP.INI"
out=$(run --simulate 3)
grep -q '^2 of 2 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
grep -q '^Slot  3 |    |' <<<"$out" || { echo "$out"; exit 1; }
rm -f "$work"/*.TXT "$work/MP.INI"

# Auto START: a disk plugged later settles, shows its countdown and flash line, and is produced.
# The run lasts a fixed station time that has to hold the 8 s settle, the 3 s delay and the
# job however slowly this process is scheduled, so station time runs slower here.
scale=$((50 / slow))
out=$(run --simulate 0 --plug 3@1 --auto-start --run-for 40)
grep -q 'Wait Driver Ready\.\.\.\.\.\.\.$' <<<"$out" || { echo "$out"; exit 1; }
grep -q '| EC-D3-51-95-58(8192 x 1)$' <<<"$out" || { echo "$out"; exit 1; }
grep -q '^1 of 1 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
[ "$(ls "$work" | grep -c -E '^[0-9]{12}-0\.TXT$')" -eq 1 ] || { ls "$work"; exit 1; }

# Auto START waiting four seconds of real time for a disk that never comes: the station
# sleeps between events instead of keeping a core busy (a loop that looked for events
# without waiting spent as much CPU time as the wait lasted).
scale=1
TIMEFORMAT='%R %U %S'
rc=0
{ time run --simulate 0 --auto-start --run-for 4 >"$work/idle.txt" 2>&1 || rc=$?; } 2>"$work/idle-time.txt"
[ "$rc" -eq 3 ] && grep -q '^velmira-cli: no disk was produced$' "$work/idle.txt" || { cat "$work/idle.txt"; exit 1; }
read -r wall user sys <"$work/idle-time.txt"
awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { exit !(u + s < 0.5 * w) }' ||
  { echo "idle Auto START took ${user} s user and ${sys} s system CPU in ${wall} s"; exit 1; }
