#!/bin/sh
# Eject through the Linux eject path: a disk whose file system is mounted is unmounted
# and let go (the kernel removes its USB device); one whose mount a process holds is
# refused, naming the holder; once the holder is gone it is let go too. Pulled and
# plugged again, both disks serve the station.
. ./lib.sh
make_disks 2
start_front
wait_disks 2
set -- $(usb_disks)
mkdir -p /mnt/one /mnt/two
for d in "$1" "$2"; do mkfs.fat -I "/dev/$d" > /dev/null 2>&1 || fail "mkfs.fat on $d"; done
mount -t vfat "/dev/$1" /mnt/one || fail "mount $1"
mount -t vfat "/dev/$2" /mnt/two || fail "mount $2"
(cd /mnt/two && exec sleep 300) &
holder=$!
sleep 0.5

station eject --real --workdir "$work" < /dev/null && fail "an eject with a held disk reported every disk ejected"
expect_out "ejected, safe to unplug"
expect_out "Eject refused by"
grep -q "Eject refused by .*sleep" /tmp/station.out || fail "the refusal does not name the holder"
grep -q " /mnt/one " /proc/mounts && fail "the ejected disk is still mounted"
grep -q " /mnt/two " /proc/mounts || fail "the held disk was unmounted"
wait_for 10 "[ \$(disk_count) -eq 1 ]" || fail "the kernel still has the ejected disk: $(usb_disks)"

kill "$holder"
wait "$holder" 2> /dev/null
station eject --real --workdir "$work" < /dev/null || fail "the second eject failed"
expect_out "1 of 1 disks ejected"
wait_disks 0

# Pulled out and plugged in again (the gadget unbound and bound): found again.
for p in 1 2; do front unplug $p; done
sleep 0.5
for p in 1 2; do front plug $p; done
wait_disks 2
station run --real --workdir "$work" --set FlashTypeIndex=4 --set FlashID=ECD3519558 < /dev/null ||
  fail "the disks were not found again after the replug"
expect_out "2 of 2 disks passed"
stop_front || fail "the USB front ended with $front_status"
echo ok
