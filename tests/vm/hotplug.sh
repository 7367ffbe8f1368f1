#!/bin/sh
# Arrival and removal through the kernel: a gadget unbound is a disk pulled, bound again
# a disk plugged. Auto START produces a disk that arrives and forgets one that leaves;
# a disk pulled during its job fails that job alone, and serves again once plugged back.
. ./lib.sh
make_disks 3 samsung-slc-512m
start_front
wait_disks 3
front unplug 3
wait_disks 2
check_id="--set FlashTypeIndex=4 --set FlashID=ECDC109554"

# Auto START: of the two disks there at the start one leaves and its slot empties; the
# disk that arrives on port 3 settles, gets its slot (a port not seen before) and is
# produced. Disks present at the start are shown, not produced.
echo "--- velmira-cli run --real --auto-start" >> /results/station.log
"$cli" run --real --workdir "$work" $check_id --auto-start --run-for 20 < /dev/null > /tmp/auto.out 2>&1 &
auto=$!
sleep 3
front unplug 2
front plug 3
wait "$auto"
auto_status=$?
cat /tmp/auto.out >> /results/station.log
cp /tmp/auto.out /tmp/station.out
[ "$auto_status" -eq 0 ] || fail "Auto START ended with $auto_status"
expect_out "1 of 1 disks passed"
expect_out "Wait Driver Ready"
grep -q '^Slot  3 .*PASS' /tmp/station.out || fail "the arriving disk did not pass in slot 3"
[ "$(grep -A3 '^Verdicts:' /tmp/station.out | grep -c 'Disk is formatted')" -eq 1 ] ||
  fail "the verdicts do not show exactly one disk left as it was"
grep -q '^Port-2=' "$work/MP.INI" || fail "the arriving disk's port was not learned"
[ "$(ls "$work"/*.TXT | wc -l)" -eq 1 ] || fail "expected one report: $(ls "$work")"
rm -f "$work"/*.TXT

# A production job whose disk is pulled in the middle of its low-level format.
wait_disks 2
front unplug 3
wait_disks 1
echo "--- velmira-cli run --real (a disk pulled during its job)" >> /results/station.log
"$cli" run --real --workdir "$work" --set FlashTypeIndex=0 --set SortingMethodIndex=0 < /dev/null > /tmp/job.out 2>&1 &
job=$!
wait_for 60 "grep -q 'LLF(' /tmp/job.out" || { cat /tmp/job.out >> /results/station.log; fail "no job reached its format"; }
front unplug 1
wait "$job"
job_status=$?
cat /tmp/job.out >> /results/station.log
cp /tmp/job.out /tmp/station.out
[ "$job_status" -eq 1 ] || fail "a run with a pulled disk ended with $job_status, not 1"
expect_out "0 of 1 disks passed"
report=$(ls "$work"/*.TXT | head -n 1)
cp "$report" /results/pulled-job.TXT
grep -q "Device lost connection" "$report" || fail "the pulled disk's report does not say it was lost"

# Plugged back, the pulled disk answers the station again.
front plug 1
front plug 3
wait_disks 2
station run --real --workdir "$work" --set FlashTypeIndex=4 --set FlashID=ECDC109554 < /dev/null ||
  fail "the disks did not serve the station after the replug"
expect_out "2 of 2 disks passed"
stop_front || fail "the USB front ended with $front_status"
echo ok
