#!/bin/sh
# Discovery and port learning on four USB disks, each on its own virtual host
# controller (its own USB chain), and the Check Flash ID mode on them.
. ./lib.sh
make_disks 4
start_front
wait_disks 4
check_id="--set FlashTypeIndex=4 --set FlashID=ECD3519558"

# The location code of each disk from its sysfs chain: the LUN counted as 0 in the
# highest digit, then its port on the root hub, then the bus.
expected=$(for d in $(usb_disks); do
  readlink -f /sys/block/$d | sed 's|.*/usb\([0-9]*\)/\([0-9]*\)-\([0-9]*\)/.*|\1 \3|' |
    { read -r bus port; echo $((port * 16 + bus)); }
done | sort -n | tr '\n' ' ')

station run --real --workdir "$work" $check_id < /dev/null || fail "Check Flash ID failed"
expect_out "4 of 4 disks passed"
grep '^Port-' "$work/MP.INI" > /tmp/ports.before
learned=$(grep -E '^Port-[0-3]=' "$work/MP.INI" | cut -d= -f2 | tr -d '\r' | sort -n | tr '\n' ' ')
[ "$learned" = "$expected" ] || fail "learned ports \"$learned\", the sysfs chains give \"$expected\""
grep -q '^Port-4=' "$work/MP.INI" && fail "a fifth port was learned"
echo "ports learned: $learned"

# Plugged again in the opposite order the kernel names them differently; the slots
# follow the ports, so nothing new is learned and every disk passes again.
for p in 1 2 3 4; do front unplug $p; done
wait_disks 0
for p in 4 3 2 1; do
  front plug $p
  wait_for 10 "[ \$(disk_count) -eq $((5 - p)) ]" || fail "port $p did not come back"
done
echo "replugged: $(for d in $(usb_disks); do echo "$d=$(readlink -f /sys/block/$d | sed 's|.*/usb\([0-9]*\)/.*|bus\1|')"; done | tr '\n' ' ')"
station run --real --workdir "$work" $check_id < /dev/null || fail "Check Flash ID after the replug failed"
expect_out "4 of 4 disks passed"
grep '^Port-' "$work/MP.INI" | cmp -s - /tmp/ports.before || fail "the port table changed: $(grep '^Port-' "$work/MP.INI")"

# A flash ID the disks do not have: every disk fails and says why.
if station run --real --workdir "$work" --set FlashTypeIndex=4 --set FlashID=ECD3519559 < /dev/null; then
  fail "a wrong flash ID passed"
fi
expect_out "0 of 4 disks passed"
grep -l "Something wrong on the FLASH interface" "$work"/*.TXT | wc -l | grep -q '^ *4$' ||
  fail "not every report says the flash ID is wrong"
stop_front || fail "the USB front ended with $front_status"
echo ok
