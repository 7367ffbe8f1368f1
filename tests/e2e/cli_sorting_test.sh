#!/usr/bin/env bash
# velmira-cli run with on-card sorting on simulated MLC disks of both grades:
# - scan only with the whole copy test: the normal-grade disk passes, the downgrade
#   disk fails its copy test (some of its weak pages lose their data);
# - "Downgrade Flash" with a sorting method: every disk passes in the page mode its
#   weak pages call for; the log shows the passes, the conversion and "Sorting
#   result"; the slot line is green (sorted);
# - "Downgrade Sorted Flash" on a disk with a scrambled sorting-board table takes the
#   board's table instead of testing.
set -euo pipefail
cli=$1
models=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A clock of 50: the restart waits of seven sorting jobs keep their margin on a busy machine.
scale=$((50 / ${VELMIRA_E2E_SLOWDOWN:-1}))

disks() {  # folder, model files...
  local dir=$1 i=1
  shift
  mkdir -p "$dir"
  for m in "$@"; do
    "$cli" sim create "$m" "$dir/disk-$(printf %02d $i).vsd" >/dev/null
    i=$((i + 1))
  done
}
report() {  # workdir, slot (1-based): the slot's report
  ls "$1"/*-"$(($2 - 1))".TXT
}
need() {  # file, fixed text
  grep -qaF -- "$2" "$1" || { echo "missing \"$2\" in $1:"; cat "$1"; exit 1; }
}

# Scan only, copy test over the whole disk, no repair.
disks "$work/scan" "$models/samsung-mlc-1g.ini" "$models/downgrade/samsung-mlc-1g-downgrade-even.ini"
set +e
out=$("$cli" run --simulate "$work/scan" --workdir "$work/scan" --clock-scale "$scale" \
      --set FlashTypeIndex=0 --set SortingMethodIndex=0 --set ReadWriteTest=100 --set ReadWriteTest_AutoRepair=0 2>&1)
set -e
verdicts=$(sed -n '/^Verdicts:/,$p' <<<"$out")
grep -q '^Slot  1 .* Complete, Disk=' <<<"$verdicts" || { echo "normal grade, scan only:"; echo "$out"; exit 1; }
grep -q '^Slot  2 .*Err: Read/Write Fail$' <<<"$verdicts" || { echo "downgrade, scan only:"; echo "$out"; exit 1; }
grep -q '^1 of 2 disks passed$' <<<"$verdicts" || { echo "$out"; exit 1; }
need "$(report "$work/scan" 2)" '### Error: Compare fail('

# Downgrade Flash, method 9 ("7-Normal Test(111)", every page), automatic page mode.
disks "$work/sort" "$models/samsung-mlc-1g.ini" "$models"/downgrade/samsung-mlc-1g-downgrade-{even,odd,slc,im,quarter,eighth}.ini
run=("$cli" run --simulate "$work/sort" --workdir "$work/sort" --clock-scale "$scale" --set FlashTypeIndex=2
     --set SortingMethodIndex=9 --set SortingPatternNumber=0 --set SortingPageMode=0 --set ReadWriteTest=25
     --set ReadWriteTest_AutoRepair=0 --set UseOldTable=0)
if command -v script >/dev/null; then
  # A failed slot makes the run exit 1: the checks below say which.
  out=$(script -qec "$(printf '%q ' "${run[@]}")" /dev/null | tr -d '\r') || true
  # Green, not the light blue of a disk that was not sorted.
  for slot in 1 2 3 4 5 6 7; do
    grep -qa $'\e\\[42;30mSlot  '"$slot"' .* Complete, Disk=' <<<"$out" ||
      { echo "slot $slot is not green:"; cat -v <<<"$out" | tail -20; cat "$(report "$work/sort" "$slot")" 2>/dev/null | tail -30; exit 1; }
  done
  if grep -qa $'\e\\[46;30m' <<<"$out"; then echo "a slot shows not sorted"; exit 1; fi
else
  out=$("${run[@]}") || true
fi
grep -qa '7 of 7 disks passed' <<<"$out" || { echo "$out"; exit 1; }
for slot in 1 2 3 4 5 6 7; do
  f=$(report "$work/sort" $slot)
  for line in '   ### Sorting Method(1,1,1)-1, MP(0,0,0) Time=0 ###' '	$$$ Test-1 takes ' '	$$$ Test-2 takes ' \
              '	$$$ Test-3 takes ' '   *** Setting ECC=2 ***' '   Sorting result: ' '   *** 1st Sorting Result (Good=' \
              '   Low Level Format DONE'; do
    need "$f" "$line"
  done
done
need "$(report "$work/sort" 1)" '   *** 1st Sorting Result (Good='
grep -qaF -- '--> Half.Page Mode' "$(report "$work/sort" 1)" && { echo "the normal grade left full pages"; exit 1; }
mode=2
for slot in 2 3 4 5; do
  need "$(report "$work/sort" $slot)" "   ==> (Auto Select) Mode=$mode, "
  mode=$((mode + 1))
done
need "$(report "$work/sort" 6)" '   ==> (Auto Select) Mode=7, '
need "$(report "$work/sort" 7)" '   ==> (Auto Select) Mode=8, '
need "$(report "$work/sort" 2)" '   --> Half.Page Mode (2) Activated'
need "$(report "$work/sort" 6)" '   --> Half.Page Mode (16) Activated'

# Downgrade Sorted Flash on a disk that a sorting board pre-sorted: its table stands in
# for the tests.
disks "$work/board" "$models/sorting-board/samsung-mlc-1g-board-scrambled.ini"
"$cli" run --simulate "$work/board" --workdir "$work/board" --clock-scale "$scale" --set FlashTypeIndex=3 \
    --set SortingMethodIndex=9 --set UseOldTable=1 >"$work/board.txt" 2>&1 || true
grep -q '^1 of 1 disks passed$' "$work/board.txt" || { echo "the board's disk:"; cat "$work/board.txt"; exit 1; }
f=$(report "$work/board" 1)
need "$f" '   Check Sortingboard Table ...'
need "$f" ' (E)'
need "$f" '   Great !!! No need to re-sort'
grep -qaF '$$$ Test-2 takes' "$f" && { echo "the board's table did not spare the tests"; cat "$f"; exit 1; }
exit 0
