#!/bin/sh
# A full production on four USB disks through the station's Linux backend: low-level
# format with the defect scan, restart (each disk leaves the USB bus and comes back),
# layout and FAT volume with the sample folder copied. Then the kernel reads each disk's
# FAT volume through USB, and the disk files the front saved are exported and judged too.
. ./lib.sh
make_disks 4 toshiba-slc-abl-256m
start_front
wait_disks 4
start=$(now)
station run --real --workdir "$work" --set FlashTypeIndex=0 --set SortingMethodIndex=0 \
  --set EnablePostCopy=1 --set PostCopyPath="$data/sample-files" < /dev/null ||
  fail "the production failed"
echo "production: $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }') s"
expect_out "4 of 4 disks passed"
cp "$work"/*.TXT /results/ 2> /dev/null
wait_disks 4
for d in $(usb_disks); do
  [ -e /dev/${d}1 ] || wait_for 5 "[ -e /dev/${d}1 ]" || fail "$d has no partition"
  fsck.fat -n /dev/${d}1 > /tmp/fsck.out 2>&1 || { cat /tmp/fsck.out; fail "fsck.fat on $d through USB"; }
  echo "$d: $(tail -n 1 /tmp/fsck.out)"
done
stop_front || fail "the USB front ended with $front_status"
for f in "$disks"/*.vsd; do
  "$cli" sim export "$f" /tmp/unit.img > /dev/null || fail "sim export $f"
  loop=$(losetup -f)
  losetup -o 32256 "$loop" /tmp/unit.img || fail "losetup"
  fsck.fat -n "$loop" > /tmp/fsck.out 2>&1 || { cat /tmp/fsck.out; fail "fsck.fat on the export of $f"; }
  losetup -d "$loop"
  rm -f /tmp/unit.img
  echo "$(basename "$f") exported: $(tail -n 1 /tmp/fsck.out)"
done
echo ok
