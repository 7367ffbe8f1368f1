#!/usr/bin/env bash
# "Last MP setting" end to end: disks produced once ("Normal Flash", scan only) are
# produced again from the setting their boot block keeps; the format reads it, looks
# for the sorting table of the last production, keeps the defect tables and passes.
# The slot information shows the sorting parameters on the flash (none here). One of the
# scanned disks is New-ID flash, addressed in half pages.
# Then two MLC disks sorted by "Downgrade Flash" (a normal-grade one left in full pages, a
# downgrade one in even half pages) are produced again the same way: the page mode comes
# back from the boot block, the allocation finds its reserved blocks without best blocks,
# and the sorting table stays on the flash for the next sorting.
set -euo pipefail
cli=$1
models=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disks"
"$cli" sim create samsung-slc-1g "$work/disks/disk-01.vsd" >/dev/null
"$cli" sim create samsung-slc-2g-2ce "$work/disks/disk-02.vsd" >/dev/null
"$cli" sim create samsung-mlc-newid-2g "$work/disks/disk-03.vsd" >/dev/null

scale=200
run() {  # disk folder, then the settings (on the clock of $scale)
  local disks=$1
  shift
  set +e
  "$cli" run --simulate "$disks" --workdir "$work" --clock-scale "$scale" "$@" \
      >"$work/out.txt" 2>&1
  local rc=$?
  set -e
  local n
  n=$(ls "$disks"/*.vsd | wc -l)
  grep -qF "$n of $n disks passed" "$work/out.txt" || { echo "run $* gave $rc:"; cat "$work/out.txt"; cat "$work"/*.TXT; exit 1; }
}
need() {  # file, fixed text
  grep -qaF -- "$2" "$1" || { echo "missing \"$2\" in $1:"; cat "$1"; exit 1; }
}
run "$work/disks" --set FlashTypeIndex=0 --set SortingMethodIndex=0
mkdir "$work/first" && mv "$work"/*.TXT "$work/first/"
run "$work/disks" --set FlashTypeIndex=5
reports=("$work"/*.TXT)
[ "${#reports[@]}" -eq 3 ] || { ls "$work"; exit 1; }
for f in "${reports[@]}"; do
  for line in '   ---< Last MP Setting >---' '   ==> Defect Table show ' '   Searching OLD defect table ... ...' \
              '   Low Level Format DONE'; do
    need "$f" "$line"
  done
  # The setting is taken from the flash: no scan and no sorting this time.
  if grep -qaF 'F/W Scan blocks' "$f"; then echo "scanned again in $f:"; cat "$f"; exit 1; fi
done

out=$("$cli" info --simulate "$work/disks" --workdir "$work")
[ "$(grep -c '^    No Defect Table found $' <<<"$out")" -eq 3 ] || { echo "$out"; exit 1; }

# Sorted MLC disks, on the clock of the sorting e2e test (the half-page re-sort of the
# downgrade disk waits for the disk after its controller reset).
scale=$((50 / ${VELMIRA_E2E_SLOWDOWN:-1}))
mkdir "$work/sorted" "$work/scanned"
mv "$work"/*.TXT "$work/scanned/"
"$cli" sim create "$models/samsung-mlc-1g.ini" "$work/sorted/disk-01.vsd" >/dev/null
"$cli" sim create "$models/downgrade/samsung-mlc-1g-downgrade-even.ini" "$work/sorted/disk-02.vsd" >/dev/null
run "$work/sorted" --set FlashTypeIndex=2 --set SortingMethodIndex=9 --set SortingPatternNumber=0 --set SortingPageMode=0
mkdir "$work/sorting" && mv "$work"/*.TXT "$work/sorting/"
run "$work/sorted" --set FlashTypeIndex=5
for slot in 0 1; do
  f=$(ls "$work"/*-$slot.TXT)
  need "$f" '   Low Level Format DONE'
  if grep -qaF '$$$ Test-2 takes' "$f"; then echo "sorted again in $f:"; cat "$f"; exit 1; fi
  if grep -qaF 'Re-try' "$f"; then echo "the allocation had to try again in $f:"; cat "$f"; exit 1; fi
done
need "$(ls "$work"/*-0.TXT)" '    FlashRegisterCheck=0, HalfPageMode=0'
need "$(ls "$work"/*-1.TXT)" '    FlashRegisterCheck=0, HalfPageMode=2'
need "$(ls "$work"/*-1.TXT)" '   --> Half.Page Mode (2) Activated'
out=$("$cli" info --simulate "$work/sorted" --workdir "$work")
[ "$(grep -c '^   Method = 7-Normal Test(111)$' <<<"$out")" -eq 2 ] || { echo "$out"; exit 1; }
