#!/bin/sh
# Disks that stop answering: the station's command fails when the transport's 4 s
# time-out has passed, not when the kernel has finished resetting the disk; the host
# resets each disk, and both serve the station again afterwards.
. ./lib.sh
make_disks 2
start_front
wait_disks 2
# Both disks leave their next vendor command unanswered. The start-up scan reaches one
# (it hangs), then, once the station has given up on it, the other: the other's first
# command shows when the station went on.
for p in 1 2; do
  front trace $p
  front hang $p ff
done
station info --workdir "$work" --detail 1 &
info=$!
wait_for 30 "grep -q 'silent until' /results/front.log" || fail "no hung command came"
first=$(grep -m1 'silent until' /results/front.log | sed 's/usb port \([0-9]\): .*/\1/')
other=$((3 - first))
hung_at=$(grep -m1 "usb port $first: silent until" /results/front.log | sed 's/.* at \([0-9.]*\) s)$/\1/')
wait_for 30 "sed -n '/usb port $first: silent until/,\$p' /results/front.log | grep -q 'usb port $other: command'" ||
  fail "the station never went on to port $other"
went_on=$(sed -n "/usb port $first: silent until/,\$p" /results/front.log | grep -m1 "usb port $other: command" |
  sed 's/.* at \([0-9.]*\) s$/\1/')
wait "$info"
info_status=$?
took=$(awk -v a="$hung_at" -v b="$went_on" 'BEGIN { printf "%.2f", b - a }')
echo "port $first hung at $hung_at s; the station went on to port $other at $went_on s: $took s"
awk -v t="$took" 'BEGIN { exit !(t >= 3.9 && t <= 4.6) }' || fail "the hung command held the station for $took s, not 4 s"
[ "$info_status" -eq 0 ] || fail "info ended with $info_status"
[ "$(grep -c 'Controller 0x00' /tmp/station.out)" -eq 2 ] || fail "the hung status reads did not fail"

# usb-storage resets each disk (the transport, or the port: enumerated again).
host_reset() {
  grep -q "usb port $1: reset by the host" /results/front.log || [ "$(grep -c "usb port $1: connected" /results/front.log)" -ge 2 ]
}
wait_for 30 "host_reset 1 && host_reset 2" || fail "the host did not reset both disks"
wait_disks 2
station run --real --workdir "$work" --set FlashTypeIndex=4 --set FlashID=ECD3519558 < /dev/null ||
  fail "the disks did not serve the station after the reset"
expect_out "2 of 2 disks passed"
stop_front || fail "the USB front ended with $front_status"
echo ok
