#!/bin/sh
# The station as an ordinary user, without CAP_SYS_RAWIO. Its commands go through the
# disks' sg nodes, which pass every command to a process that may open them: the station
# says once when it may not open them (and no disk is produced), and works when it may.
# Without the sg driver it has the block devices only, where vendor commands need
# CAP_SYS_RAWIO: it says so once, and no disk passes.
. ./lib.sh
make_disks 1
start_front
wait_disks 1
chown -R nobody "$work"
as_user() {  # the station's run as user nobody
  su -s /bin/sh nobody -c "$cli run --real --workdir $work --set FlashTypeIndex=4 --set FlashID=ECD3519558" \
    < /dev/null > /tmp/station.out 2>&1
  status=$?
  { echo "--- velmira-cli run --real as nobody: $1"; cat /tmp/station.out; echo "--- exit $status"; } >> /results/station.log
  return "$status"
}
said_once() { [ "$(grep -c "$1" /tmp/station.out)" -eq 1 ] || fail "\"$1\" is not said exactly once"; }

# The sg nodes as devtmpfs makes them (root only).
as_user "sg nodes closed" && fail "a station that cannot open the disks passed one"
said_once "may not open /dev/sg"
expect_out "add its user to the group"
grep -q "disks passed" /tmp/station.out && ! grep -q "^0 of" /tmp/station.out && fail "a disk was counted as passed"

# Opened to everyone (as group "disk" would): every command passes without the capability.
chmod 666 /dev/sg*
as_user "sg nodes open" || fail "the station could not use the sg nodes it may open"
grep -q "may not" /tmp/station.out && fail "an access problem was said although there is none"
expect_out "1 of 1 disks passed"

# Without the sg driver: the block device, where vendor commands need the capability.
rmmod sg || fail "cannot unload sg"
chmod 666 /dev/sd*
as_user "block devices only" && fail "vendor commands passed without CAP_SYS_RAWIO"
said_once "CAP_SYS_RAWIO"
expect_out "setcap cap_sys_rawio"
expect_out "0 of 1 disks passed"

# As root the same disk passes.
station run --real --workdir "$work" --set FlashTypeIndex=4 --set FlashID=ECD3519558 < /dev/null ||
  fail "root could not produce the disk"
stop_front || fail "the USB front ended with $front_status"
echo ok
