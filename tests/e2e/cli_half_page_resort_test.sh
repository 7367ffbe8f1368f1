#!/usr/bin/env bash
# The re-sort of a first result in an automatic page mode that leaves less than half
# of the flash: two downgrade MLC disks whose good half pages are also the only ones
# that program without disturbance (odd and even layouts). Each logs its first result,
# re-sorts page by page (finding and snapping its layout), logs the second result and
# keeps the better: the even disk the second (half pages, mode 5), the odd disk the
# first (2005 > 2004 blocks' worth, mode 1). Both pass.
set -euo pipefail
cli=$1
models=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disks"
for layout in odd even; do
  model=samsung-mlc-1g-downgrade-$layout
  { cat "$models/downgrade/$model.ini"; printf '\n[Disturb]\nLayout=%s\n' "$layout"; } >"$work/$model.ini"
  "$cli" sim create "$work/$model.ini" "$work/disks/disk-$layout.vsd" >/dev/null
done

set +e
"$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale $((8 / ${VELMIRA_E2E_SLOWDOWN:-1} + 1)) \
    --set FlashTypeIndex=2 --set SortingMethodIndex=3 --set SortingPatternNumber=0 --set SortingPageMode=0 \
    >"$work/out.txt" 2>&1
rc=$?
set -e
grep -qF '2 of 2 disks passed' "$work/out.txt" || { echo "the run gave $rc:"; cat "$work/out.txt" "$work"/*.TXT; exit 1; }

report() { grep -laF -- "$1" "$work"/*.TXT || { echo "no report holds \"$1\""; cat "$work"/*.TXT; exit 1; }; }
has() { grep -qaF -- "$2" "$1" || { echo "missing \"$2\""; cat "$1"; exit 1; }; }
hasNot() { if grep -qaF -- "$2" "$1"; then echo "unexpected \"$2\""; cat "$1"; exit 1; fi; }

odd=$(report '   >>> Half-Page Table Match-1 <<<')
has "$odd" '   *** 1st Sorting Result (Good=4010,2005,HP=1)'
has "$odd" '   ### Auto HP ReSorting Method-2 ###'
has "$odd" '   ===> Half Page Mode = 5'
has "$odd" '   >>> Original test is still BIGGER ( 2005>2004 ) <<<'
has "$odd" '   >>> Using 1st sorting result (good=4010,4009) <<<'
has "$odd" '--> Half.Page Mode (1) Activated'

even=$(report '   >>> Half-Page Table Match-0 <<<')
has "$even" '   *** 1st Sorting Result (Good=4017,2008,HP=2)'
has "$even" '   ===> Half Page Mode = 5'
has "$even" '   Sorting result: 4016/4096, 1 bad'
hasNot "$even" 'Using 1st sorting result'
has "$even" '--> Half.Page Mode (5) Activated'
