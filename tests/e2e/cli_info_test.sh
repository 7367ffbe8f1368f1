#!/usr/bin/env bash
# velmira-cli info on one simulated disk per shipped model: every slot's flash
# information as the slot information dialog shows it, with the catalogue's geometry.
set -euo pipefail
cli=$1
models=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$cli" info --simulate "$models" --workdir "$work")
count=$(ls "$models"/*.ini | wc -l)
[ "$(grep -c '^ Slot-[0-9]*: Test Result \.\.\. \.\.\.$' <<<"$out")" -eq "$count" ] || { echo "$out"; exit 1; }
expect() { grep -qF -- "$1" <<<"$out" || { echo "missing: $1"; echo "$out"; exit 1; }; }
expect '   CE-0 Flash ID=EC-D5-14-B6-74 (Page=4K, Block=512K,128,4096-0)'
expect '   CE-0 Flash ID=EC-D5-94-29-34 (New ID Flash, Page=4K, Block=512K,128,4096)'
expect '   CE-3 Flash ID=EC-D3-51-95-58 (Page=2K, Block=128K,64,8192-0)'
expect '   Toshiba 2Gb SLC-ABL flash.(64)'
expect '   ### Error: Block number too large to support.'
expect '   Controller 0x8F: no flash information on this controller.'
expect '   Controller 0x77: no flash information on this controller.'
if grep -q $'\r' <<<"$out"; then echo "CR left in the terminal text"; exit 1; fi

# A folder of disk files: the disks as they were left.
mkdir "$work/disks"
"$cli" sim create samsung-mlc-4k-2g "$work/disks/a.vsd" >/dev/null
"$cli" sim create samsung-slc-2g-2ce "$work/disks/b.vsd" >/dev/null
out=$("$cli" info --simulate "$work/disks" --workdir "$work")
[ "$(grep -c '^ Slot-[0-9]*: Test Result' <<<"$out")" -eq 2 ] || { echo "$out"; exit 1; }
expect '   CE-0 Flash ID=EC-D5-14-B6-74 (Page=4K, Block=512K,128,4096-0)'
expect '   CE-1 Flash ID=EC-D3-51-95-58 (Page=2K, Block=128K,64,8192-0)'

mkdir "$work/none"
set +e
"$cli" info --simulate "$work/none" --workdir "$work" 2>/dev/null
rc=$?
set -e
[ "$rc" -eq 2 ] || { echo "an empty model folder gave $rc"; exit 1; }
