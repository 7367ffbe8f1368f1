#!/usr/bin/env bash
# "Last MP setting" end to end: disks produced once ("Normal Flash", scan only) are
# produced again from the setting their boot block keeps; the format reads it, looks
# for the sorting table of the last production, keeps the defect tables and passes.
# The slot information shows the sorting parameters on the flash (none here).
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disks"
"$cli" sim create samsung-slc-1g "$work/disks/disk-01.vsd" >/dev/null
"$cli" sim create samsung-slc-2g-2ce "$work/disks/disk-02.vsd" >/dev/null

run() {
  set +e
  "$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 "$@" >"$work/out.txt" 2>&1
  local rc=$?
  set -e
  grep -qF '2 of 2 disks passed' "$work/out.txt" || { echo "run $* gave $rc:"; cat "$work/out.txt"; cat "$work"/*.TXT; exit 1; }
}
run --set FlashTypeIndex=0 --set SortingMethodIndex=0
mkdir "$work/first" && mv "$work"/*.TXT "$work/first/"
run --set FlashTypeIndex=5
reports=("$work"/*.TXT)
[ "${#reports[@]}" -eq 2 ] || { ls "$work"; exit 1; }
for f in "${reports[@]}"; do
  for line in '   ---< Last MP Setting >---' '   ==> Defect Table show ' '   Searching OLD defect table ... ...' \
              '   Low Level Format DONE'; do
    grep -qaF -- "$line" "$f" || { echo "missing \"$line\" in $f:"; cat "$f"; exit 1; }
  done
  # The setting is taken from the flash: no scan and no sorting this time.
  if grep -qaF 'F/W Scan blocks' "$f"; then echo "scanned again in $f:"; cat "$f"; exit 1; fi
done

out=$("$cli" info --simulate "$work/disks" --workdir "$work")
[ "$(grep -c '^    No Defect Table found $' <<<"$out")" -eq 2 ] || { echo "$out"; exit 1; }
