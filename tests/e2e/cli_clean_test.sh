#!/usr/bin/env bash
# velmira-cli clean: sixteen simulated disks of a folder are erased on every block
# with the erase-all's progress and log lines and one report each; a disk reporting
# eight chip enables is erased on chip enable 0 only; a disk that leaves the bus in
# the middle ends with its own line while the others finish; Ctrl+C stops a running
# erase with User BREAK; the disk files stay loadable.
set -euo pipefail
cli=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$cli" clean --simulate "$work/disks" --workdir "$work" --clock-scale 200)
grep -q '^16 of 16 disks cleaned$' <<<"$out" || { echo "$out"; exit 1; }
[ "$(grep -c '^Slot .* | 100 % - Erase All(Done) \.\.\.$' <<<"$out")" -ge 16 ] || { echo "$out"; exit 1; }
[ "$(ls "$work" | grep -c -E '^[0-9]{12}-([0-9]|1[0-5])\.TXT$')" -eq 16 ] || { ls "$work"; exit 1; }
for f in "$work"/*.TXT; do
  grep -q $'^   \\[Erase All\\] 4\r$' "$f" || { cat "$f"; exit 1; }
  grep -q $'^   \\[ FLash : 8192, 64, 4 \\]\r$' "$f" || { cat "$f"; exit 1; }
  grep -q $'^   CE-0, Block=8192\r$' "$f" || { cat "$f"; exit 1; }
  grep -q '^   \$\$\$ Erase All takes ' "$f" || { cat "$f"; exit 1; }
done
for f in "$work"/disks/*.vsd; do
  "$cli" sim inspect "$f" > /dev/null || { echo "cannot load $f after the clean"; exit 1; }
done

# Three disks: one that leaves the bus at its 80th command, one with eight chip
# enables, one plain.
rm -rf "$work"/disks "$work"/*.TXT
mkdir "$work/disks"
sed -e 's/^Name=samsung-slc-1g/Name=vanishing/' -e 's/^FactoryBadPermille=5/FactoryBadPermille=5\nVanishAtCommand=80/' \
    "$data/sim/samsung-slc-1g.ini" > "$work/vanishing.ini"
"$cli" sim create "$work/vanishing.ini" "$work/disks/disk-01.vsd" > /dev/null
"$cli" sim create samsung-mlc-8g-8ce "$work/disks/disk-02.vsd" > /dev/null
"$cli" sim create samsung-slc-1g "$work/disks/disk-03.vsd" > /dev/null
set +e
out=$("$cli" clean --simulate "$work/disks" --workdir "$work" --clock-scale 200)
rc=$?
set -e
[ "$rc" -ne 0 ] || { echo "a lost disk gave exit 0"; echo "$out"; exit 1; }
grep -q '^2 of 3 disks cleaned$' <<<"$out" || { echo "$out"; exit 1; }
grep -q '^Slot  2 .*| 100 % - Erase All(Done) \.\.\.$' <<<"$out"
grep -q '^Slot  3 .*| 100 % - Erase All(Done) \.\.\.$' <<<"$out"
grep -q $'^   ### Err: Disk lost at CE-0, Block=[0-9]*\\.\r$' "$work"/*-0.TXT
eight="$work"/*-1.TXT
grep -q $'^   >>> Maybe FORCE CE enable, disable it <<<\r$' $eight
grep -q $'^   CE-0, Block=4096\r$' $eight
if grep -q '^   CE-[1-7], Block=' $eight; then echo "erased beyond CE 0"; cat $eight; exit 1; fi

# Ctrl+C while the erase-all runs: a disk whose routines all fail spends station
# seconds in the page-size probe (its retries and the controller reset); with station
# time at three times real time the interrupt lands there, and the erase stops before
# its first run.
rm -rf "$work"/disks "$work"/*.TXT
mkdir "$work/disks"
sed -e 's/^Name=samsung-slc-1g/Name=probe-fails/' -e 's/^FactoryBadPermille=5/FactoryBadPermille=5\nFailCommand=FF4000:1000/' \
    "$data/sim/samsung-slc-1g.ini" > "$work/probe-fails.ini"
"$cli" sim create "$work/probe-fails.ini" "$work/disks/disk-01.vsd" > /dev/null
"$cli" clean --simulate "$work/disks" --workdir "$work" --clock-scale 3 > "$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 200); do
  grep -q 'Check FLASH Parameters' "$work/out.txt" && break
  sleep 0.1
done
sleep 0.5
kill -INT "$pid"
set +e
wait "$pid"
rc=$?
set -e
[ "$rc" -ne 0 ] || { echo "a stopped clean gave exit 0"; cat "$work/out.txt"; exit 1; }
grep -q '^Slot  1 .*| 0 %, Erase All - User BREAK$' "$work/out.txt" || { cat "$work/out.txt"; exit 1; }
grep -q $'^   ### Err: Erase All stopped at CE-0, Block=0 (User BREAK)\.\r$' "$work"/*-0.TXT
"$cli" sim inspect "$work/disks/disk-01.vsd" > /dev/null
echo ok
