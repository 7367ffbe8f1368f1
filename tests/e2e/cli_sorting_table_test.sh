#!/usr/bin/env bash
# The sorting table across productions of one MLC disk ("Downgrade Flash", "Keep Flash
# Defect"): the first production sorts and stores its table; the same or a lighter
# method loads it ("Great !!! No need to re-sort"); a heavier method sorts again and
# stores a new one, which the slot information then shows.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disks" "$work/reports"
"$cli" sim create samsung-mlc-1g "$work/disks/disk-01.vsd" >/dev/null

n=0
produce() {  # method, then what the report must and must not hold
  local method=$1 must=$2 mustNot=$3
  n=$((n + 1))
  set +e
  "$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 --set FlashTypeIndex=2 \
      --set SortingMethodIndex="$method" --set SortingPatternNumber=0 --set UseOldTable=1 >"$work/out.txt" 2>&1
  local rc=$?
  set -e
  local report
  report=$(ls "$work"/*.TXT)
  mv "$report" "$work/reports/$n.TXT"
  report="$work/reports/$n.TXT"
  grep -qF '1 of 1 disks passed' "$work/out.txt" || { echo "run $n (method $method) gave $rc:"; cat "$work/out.txt" "$report"; exit 1; }
  grep -qaF -- "$must" "$report" || { echo "run $n: missing \"$must\""; cat "$report"; exit 1; }
  if grep -qaF -- "$mustNot" "$report"; then echo "run $n: unexpected \"$mustNot\""; cat "$report"; exit 1; fi
}
produce 3 '   Store SORTING table ... ' 'Great !!!'
produce 3 '   Great !!! No need to re-sort (3,3)' '$$$ Test-2 takes'
produce 1 '   Great !!! No need to re-sort (3,1)' '$$$ Test-2 takes'
produce 5 '$$$ Test-2 takes' 'Great !!!'
produce 5 '      Old Sorting Parameter = 5,0,0' '$$$ Test-2 takes'

out=$("$cli" info --simulate "$work/disks" --workdir "$work")
grep -qF '   Method = 3-Super Fast Test(141)' <<<"$out" || { echo "$out"; exit 1; }
grep -qF '   Pattern Number = 1' <<<"$out" || { echo "$out"; exit 1; }
