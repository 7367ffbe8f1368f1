#!/usr/bin/env bash
# Sorting method 13 ("11-Brenmoor Method") on a disk of each program-disturb layout
# (data/sim/page-layouts) and on one whose every page works: each selects its layout
# page by page (the known ones snapped by their match) and passes in its page mode;
# the flash without disturbance stops after the first sample block, in full pages.
# Each stores its sorting table; the next production with the same method loads it
# instead of testing again and passes in the same page mode.
set -euo pipefail
cli=$1
models=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disks"
for layout in even odd slc im quarter eighth; do
  "$cli" sim create "$models/page-layouts/samsung-mlc-1g-$layout.ini" "$work/disks/disk-$layout.vsd" >/dev/null
done
"$cli" sim create samsung-slc-1g "$work/disks/disk-plain.vsd" >/dev/null

produce() {
  set +e
  "$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale $((8 / ${VELMIRA_E2E_SLOWDOWN:-1} + 1)) \
      --set FlashTypeIndex=2 --set SortingMethodIndex=13 --set SortingPatternNumber=0 >"$work/out.txt" 2>&1
  local rc=$?
  set -e
  grep -qF '7 of 7 disks passed' "$work/out.txt" || { echo "the run gave $rc:"; cat "$work/out.txt" "$work"/*.TXT; exit 1; }
}
produce

# One report per disk holds its selection, its snap (if any) and its page mode.
expect() {  # selection, snap line or "-", page-mode line
  local selected=$1 snap=$2 mode=$3 report
  for report in "$work"/*.TXT; do
    grep -qaF -- "$selected" "$report" || continue
    if [ "$snap" != - ]; then grep -qaF -- "$snap" "$report" || { echo "missing \"$snap\""; cat "$report"; exit 1; }; fi
    grep -qaF -- "$mode" "$report" || { echo "missing \"$mode\""; cat "$report"; exit 1; }
    grep -qaF -- '   Sorting result: ' "$report" || { echo "no sorting result"; cat "$report"; exit 1; }
    return 0
  done
  echo "no report selects \"$selected\""; cat "$work"/*.TXT; exit 1
}
expect '   Selected Page[64]:0,2,4,6,8,' '   >>> Half-Page Table Match-0 <<<' '   ===> Half Page Mode = 5'
expect '   Selected Page[64]:1,3,5,7,9,' '   >>> Half-Page Table Match-1 <<<' '   ===> Half Page Mode = 5'
expect '   Selected Page[64]:0,1,2,3,6,7,10,11,' '   >>> Half-Page Table Match-2 <<<' '   ===> Half Page Mode = 5'
expect '   Selected Page[64]:0,1,6,7,10,11,' '   >>> Half-Page Table Match-3 <<<' '   ===> Half Page Mode = 5'
expect '   Selected Page[32]:0,4,8,12,' - '   ===> Half Page Mode = 16'
expect '   Selected Page[16]:0,8,16,24,' - '   ===> Half Page Mode = 32'
expect '   Selected Page[64]:0,1,2,3,4,5,' '   >>> All pages good, no more test <<<' '   ===> Half Page Mode = 0'

# The disks run in their page mode: half, quarter and eighth pages of the 1 GB chip.
grep -qaF -- '--> Half.Page Mode (5) Activated' "$work"/*.TXT
grep -qaF -- '--> Half.Page Mode (16) Activated' "$work"/*.TXT
grep -qaF -- '--> Half.Page Mode (32) Activated' "$work"/*.TXT
# The flash that works on every page is tested on one sample block only.
plain=$(grep -laF 'All pages good' "$work"/*.TXT)
[ "$(grep -caF '   Block-' "$plain")" -eq 1 ] || { cat "$plain"; exit 1; }

# Every disk's table was stored (the 1 GB chip takes 2, 4 and 8 blocks in half, quarter
# and eighth pages); the second production loads it and runs no tests.
for report in "$work"/*.TXT; do
  grep -qaF 'not enought MEMORY' "$report" && { echo "no table stored:"; cat "$report"; exit 1; }
  grep -qaF '   Store SORTING table ... ' "$report" || { echo "no table stored:"; cat "$report"; exit 1; }
done
mkdir "$work/first" && mv "$work"/*.TXT "$work/first/"
produce
for report in "$work"/*.TXT; do
  grep -qaF '   Great !!! No need to re-sort (13,13)' "$report" || { echo "the table was not loaded:"; cat "$report"; exit 1; }
  grep -qaF 'Test-2 takes' "$report" && { echo "sorted again:"; cat "$report"; exit 1; }
  mode=$(grep -aF -- '--> Half.Page Mode (' "$report" || echo 'full pages')
  selected=$(grep -aF '   Selected Page[' "$report")
  before=$(grep -laF -- "$selected" "$work"/first/*.TXT)
  [ "$mode" = "$(grep -aF -- '--> Half.Page Mode (' "$before" || echo 'full pages')" ] ||
    { echo "another page mode than before ($mode):"; cat "$report"; exit 1; }
done
