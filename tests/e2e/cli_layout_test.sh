#!/usr/bin/env bash
# velmira-cli run in DOS-format-only mode with a secure area on new simulated disks,
# whose card information page is not there yet: every slot makes its three layout
# attempts and fails with 28, the reason (30) in its report and the Read/Write Fail text
# with the disk size on its line. The secure password appears in no output and no report.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
secret='Zq9-layout-secret'

set +e
out=$("$cli" run --simulate 3 --workdir "$work" --clock-scale 200 --set FlashTypeIndex=6 \
      --set Partition-2=2 --set Partition-2-Size=8 --set "SecurePassword=$secret" 2>&1)
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "exit $rc"; echo "$out"; exit 1; }
verdicts=$(sed -n '/^Verdicts:$/,$p' <<<"$out")
[ "$(grep -c '^Slot .* | Disk=960.00 MB, Err: Read/Write Fail$' <<<"$verdicts")" -eq 3 ] || { echo "$out"; exit 1; }
grep -q '^0 of 3 disks passed$' <<<"$out"
for f in "$work"/*.TXT; do
  [ "$(grep -c $'^Create Partition\r$' "$f")" -eq 3 ] || { echo "not three attempts in $f"; cat "$f"; exit 1; }
  grep -q $'^   ### Err: SECURE failed(30).\r$' "$f" || { cat "$f"; exit 1; }
done
[ "$(ls "$work" | grep -c 'TXT$')" -eq 3 ]
if grep -rq -- "$secret" "$work" || grep -q -- "$secret" <<<"$out"; then
  echo "the password reached an output or a file"; exit 1
fi
