#!/usr/bin/env bash
# velmira-cli run in the flash check mode (FlashTypeIndex=7) on the two edge models of
# data/sim/flash-check: 3932 good blocks of 4096 is NORMAL, 3931 is DOWNGRADE.
set -euo pipefail
cli=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/disks"
"$cli" sim create "$data/sim/flash-check/samsung-slc-512m-edge-normal.ini" "$work/disks/disk-01.vsd" > /dev/null
"$cli" sim create "$data/sim/flash-check/samsung-slc-512m-edge-downgrade.ini" "$work/disks/disk-02.vsd" > /dev/null
out=$("$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 --set FlashTypeIndex=7 || true)
grep -q '^Slot  1 .*| >>> Normal Flash (95%) <<<$' <<<"$out" || { echo "$out"; exit 1; }
grep -q '^Slot  2 .*| >>> Downgrade or already used Flash (95%) <<<$' <<<"$out" || { echo "$out"; exit 1; }
grep -q $'^   Flash is NORMAL (3932)\r$' "$work"/*-0.TXT
grep -q $'^   Flash is DOWNGRADE (3931)\r$' "$work"/*-1.TXT
echo ok
