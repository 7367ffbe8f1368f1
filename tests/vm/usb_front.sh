#!/bin/sh
# The USB front alone: three simulated disks become three USB disks of the kernel, each
# on its own virtual controller, readable as block devices and their sg nodes.
. ./lib.sh
make_disks 3
start_front
wait_disks 3
echo "disks: $(usb_disks | tr '\n' ' ')"
buses=$(for d in $(usb_disks); do readlink -f /sys/block/$d | sed 's|.*/usb\([0-9]*\)/.*|\1|'; done | sort -u | wc -l)
[ "$buses" -eq 3 ] || fail "the disks share buses"
for d in $(usb_disks); do
  vendor=$(cat /sys/block/$d/device/vendor)
  [ -n "$vendor" ] || fail "$d has no vendor"
  ls /sys/block/$d/device/scsi_generic/ > /dev/null || fail "$d has no sg node"
  dd if=/dev/$d of=/dev/null bs=64k count=16 2> /dev/null || fail "cannot read $d"
  echo "$d: $vendor $(cat /sys/block/$d/device/model) $(cat /sys/block/$d/size) sectors"
done
stop_front || fail "the USB front ended with $front_status"
grep -q "disk files saved" /results/front.log || fail "the disk files were not saved"
echo ok
