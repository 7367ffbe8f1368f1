#!/usr/bin/env bash
# velmira-cli run with "Normal Flash" and the scan only on simulated disks of several
# models (SLC and MLC, 2 KB and 4 KB pages, 1 to 4 chip enables, controllers 0xA4 to
# 0xA7): every slot's block allocation writes its structures and the boot block, and
# the low-level format gets past the allocation and the card information.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disks"
i=1
for model in samsung-slc-1g samsung-slc-2g-2ce samsung-slc-4g-4ce samsung-mlc-1g samsung-mlc-4k-2g \
             hynix-mlc-1g toshiba-slc-abl-256m toshiba-mlc-abl-2g; do
  "$cli" sim create "$model" "$work/disks/disk-$(printf %02d $i).vsd" >/dev/null
  i=$((i + 1))
done

set +e
"$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 \
    --set FlashTypeIndex=0 --set SortingMethodIndex=0 >"$work/out.txt" 2>&1
set -e
reports=("$work"/*.TXT)
[ "${#reports[@]}" -eq 8 ] || { ls "$work"; cat "$work/out.txt"; exit 1; }
for f in "${reports[@]}"; do
  for line in '   >>> SysBootBlock = 0x' '   ===> Windows done (' '   Reserve ' '   >>> Boot Block is at (0x' \
              '   Low Level Format DONE'; do
    grep -qaF -- "$line" "$f" || { echo "missing \"$line\" in $f:"; cat "$f"; exit 1; }
  done
  if grep -qaF '### Error: Low level format failed' "$f"; then
    echo "allocation failed in $f:"; cat "$f"; exit 1
  fi
done
