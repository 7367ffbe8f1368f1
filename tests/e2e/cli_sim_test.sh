#!/usr/bin/env bash
# velmira-cli sim: a disk file is made from a model, inspected and exported; a damaged
# or missing file is refused with a message and exit code 1, and never replaced.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$cli" sim create samsung-mlc-4k-2g disk.vsd | grep -q 'samsung-mlc-4k-2g'
"$cli" sim inspect disk.vsd > inspect.txt
grep -q 'firmware byte 0xA7' inspect.txt
grep -q 'CE-0 EC-D5-14-B6-74' inspect.txt
grep -q '4 KB pages, 128 pages per block (512 KB), 4096 blocks per CE' inspect.txt
grep -q 'Logical disk: .*not formatted' inspect.txt
grep -q 'LED:          off' inspect.txt

"$cli" sim export disk.vsd disk.img | grep -q 'not formatted'
[ "$(stat -c %s disk.img)" -eq $((1920 * 1024 * 1024)) ] || { stat -c %s disk.img; exit 1; }
cmp -n 4096 disk.img /dev/zero

expect_fail() {
  set +e
  "$@" 2>err.txt
  local rc=$?
  set -e
  [ "$rc" -eq 1 ] || { echo "expected exit 1 from $*, got $rc"; exit 1; }
}
expect_fail "$cli" sim create samsung-mlc-4k-2g disk.vsd
grep -q 'exists' err.txt
expect_fail "$cli" sim create no-such-model other.vsd
grep -q 'no model "no-such-model"' err.txt
[ ! -e other.vsd ]
head -c 3000 disk.vsd > cut.vsd
expect_fail "$cli" sim inspect cut.vsd
grep -q 'cut.vsd' err.txt
expect_fail "$cli" sim inspect missing.vsd
grep -q 'cannot be opened' err.txt
printf '[Model]\nName=odd\nChipID=EC 76 00 00 00\n' > odd.ini
expect_fail "$cli" sim create odd.ini odd.vsd
[ ! -e odd.vsd ]
echo ok
