#!/usr/bin/env bash
# The README's production on fewer disks: "Normal Flash" with the scan only and the
# sample folder copied onto every disk, first on fresh disks of the default model, then
# on a folder of disks of several models (SLC and MLC, 2 KB and 4 KB pages, 1 and 2 chip
# enables, Samsung, Hynix and Toshiba). Every slot passes and saves its report; every
# exported public unit passes fsck.fat and gives the sample folder back byte for byte.
set -euo pipefail
cli=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
settings=(--set FlashTypeIndex=0 --set SortingMethodIndex=0 --set EnablePostCopy=1 --set "PostCopyPath=$samples")

check_unit() {  # disk file
  local disk=$1 part=$work/part.img
  "$cli" sim export --partition "$disk" "$part" >"$work/export.txt" || { cat "$work/export.txt"; exit 1; }
  fsck.fat -n "$part" >"$work/fsck.txt" 2>&1 || { echo "fsck.fat finds faults on $disk:"; cat "$work/fsck.txt"; exit 1; }
  rm -rf "$work/back"
  mkdir "$work/back"
  MTOOLS_SKIP_CHECK=1 mcopy -s -n -i "$part" '::*' "$work/back/"
  diff -r "$samples" "$work/back" || { echo "the folder read back from $disk differs"; exit 1; }
  rm -f "$part"
}

run() {  # expected count, then run arguments
  local n=$1
  shift
  "$cli" run "$@" --workdir "$work/station" "${settings[@]}" >"$work/out.txt" 2>&1 ||
    { echo "the run failed:"; cat "$work/out.txt"; exit 1; }
  grep -q "^$n of $n disks passed\$" "$work/out.txt" || { cat "$work/out.txt"; exit 1; }
  local verdicts
  verdicts=$(sed -n '/^Verdicts:$/,$p' "$work/out.txt" | grep -c '|  [0-9][0-9]:[0-9][0-9]:[0-9][0-9] Complete, Disk=[0-9.]* MBytes$' || true)
  [ "$verdicts" -eq "$n" ] || { echo "$verdicts completion lines, not $n:"; cat "$work/out.txt"; exit 1; }
  # No progress shown on the way goes past 100 %.
  local over
  over=$(awk -F'|' '{ if (match($4, /^ *[0-9]+ ?%/)) { v = substr($4, RSTART, RLENGTH); gsub(/[ %]/, "", v); if (v + 0 > 100) print } }' \
         "$work/out.txt" | head -3)
  [ -z "$over" ] || { echo "progress past 100 %:"; echo "$over"; exit 1; }
  [ "$(ls "$work/station" | grep -c -E '^[0-9]{12}-([0-9]|1[0-5])\.TXT$')" -eq "$n" ] || { ls "$work/station"; exit 1; }
  rm -f "$work"/station/*.TXT
}

mkdir "$work/station" "$work/disks"
# A disk that was never laid out has no partition to export.
"$cli" sim create samsung-slc-1g "$work/blank.vsd" >/dev/null
if "$cli" sim export --partition "$work/blank.vsd" "$work/part.img" >"$work/export.txt" 2>&1; then
  echo "a blank disk exported a partition"; exit 1
fi
grep -q 'has no partition table\|no removable-disk unit' "$work/export.txt" || { cat "$work/export.txt"; exit 1; }

# The README's command as it stands, on three fresh disks.
run 3 --simulate 3

# Disks of several models in a folder, so their units can be exported afterwards.
i=1
for model in samsung-slc-1g samsung-slc-2g-2ce samsung-mlc-4k-2g hynix-mlc-1g toshiba-slc-abl-256m; do
  "$cli" sim create "$model" "$work/disks/disk-$(printf %02d $i).vsd" >/dev/null
  i=$((i + 1))
done
run 5 --simulate "$work/disks"
for disk in "$work"/disks/*.vsd; do check_unit "$disk"; done
