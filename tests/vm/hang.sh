#!/bin/sh
# A disk that stops answering: its vendor command fails after the transport's 4 s
# time-out (not later), the host resets the disk, and the disk serves the station again
# afterwards.
. ./lib.sh
make_disks 2
start_front
wait_disks 2
front hang 2 ff
start=$(now)
( station info --workdir "$work" --detail 1; echo "$(now) $?" > /tmp/info.end ) &
wait_for 30 "grep -q 'usb port 2: silent' /results/front.log" || fail "the hung command never came"
silent=$(now)
# usb-storage gives up on the command and resets: the transport (Bulk-Only Mass Storage
# Reset) or the whole port (the device is enumerated again: connected a second time).
host_reset() {
  grep -q 'usb port 2: reset by the host' /results/front.log || [ "$(grep -c 'usb port 2: connected' /results/front.log)" -ge 2 ]
}
wait_for 30 host_reset || fail "the host never reset the disk"
reset=$(now)
wait_for 30 "[ -s /tmp/info.end ]" || fail "info never ended"
read -r ended info_status < /tmp/info.end
since() { awk -v a="$silent" -v b="$1" 'BEGIN { printf "%.1f", b - a }'; }
echo "after the hung command: the station went on at $(since "$ended") s (info exit $info_status), the host reset the disk at $(since "$reset") s"
# The station's command ends with the transport's time-out (polled every 0.1 s here).
awk -v t="$(since "$ended")" 'BEGIN { exit !(t >= 3.8 && t <= 5) }' ||
  fail "the hung command held the station for $(since "$ended") s, not 4 s"
[ "$info_status" -eq 0 ] || fail "info ended with $info_status"
grep -q "Controller 0x00" /tmp/station.out || fail "the hung status read did not fail"

# The disk is back: both pass the Check Flash ID run.
wait_disks 2
station run --real --workdir "$work" --set FlashTypeIndex=4 --set FlashID=ECD3519558 < /dev/null ||
  fail "the disks did not serve the station after the reset"
expect_out "2 of 2 disks passed"
stop_front || fail "the USB front ended with $front_status"
echo ok
