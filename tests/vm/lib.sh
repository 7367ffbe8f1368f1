# Helpers of the test machine's scenarios (busybox sh). A scenario runs in /vm/tests
# with its output in /results/scenario.log; what it writes under /results comes back.
cli=/opt/velmira/bin/velmira-cli
data=$(cat /vm/data-path)
work=/tmp/work
disks=/tmp/disks
control=/run/velmira-usb.ctl
mkdir -p "$work" "$disks"

fail() {
  echo "FAIL: $*"
  if [ -f /results/station.log ]; then
    echo "--- station output (last 60 lines)"
    tail -n 60 /results/station.log
  fi
  if [ -f /results/front.log ]; then
    echo "--- USB front"
    tail -n 30 /results/front.log
  fi
  echo "--- kernel messages (last 40)"
  dmesg | tail -n 40
  stop_front
  exit 1
}

now() { cut -d' ' -f1 /proc/uptime; }

# make_disks COUNT [MODEL]: disk-01.vsd ... in $disks
make_disks() {
  i=1
  while [ "$i" -le "$1" ]; do
    "$cli" sim create "${2:-samsung-slc-1g}" "$disks/disk-$(printf %02d "$i").vsd" --seed "$((100 + i))" > /dev/null ||
      fail "sim create"
    i=$((i + 1))
  done
}

# start_front: serves every disk file of $disks, one per device controller.
start_front() {
  "$cli" sim usb "$disks"/*.vsd --control "$control" >> /results/front.log 2>&1 &
  front_pid=$!
  wait_for 10 "[ -p $control ]" || fail "the USB front did not start"
}

stop_front() {
  [ -n "${front_pid:-}" ] || return 0
  [ -p "$control" ] && echo quit > "$control"
  wait "$front_pid"
  front_status=$?
  front_pid=
  return "$front_status"
}

front() { echo "$*" > "$control"; }

# wait_for SECONDS COMMAND: true once COMMAND succeeds, polled every 0.1 s.
wait_for() {
  limit=$(($1 * 10))
  n=0
  while ! eval "$2" > /dev/null 2>&1; do
    n=$((n + 1))
    [ "$n" -ge "$limit" ] && return 1
    sleep 0.1
  done
  return 0
}

# USB disks the kernel has, as "sdX" names.
usb_disks() {
  for d in /sys/block/sd*; do
    [ -e "$d" ] || continue
    case $(readlink -f "$d") in *dummy_hcd*) basename "$d" ;; esac
  done
}
disk_count() { usb_disks | wc -l; }
wait_disks() {  # COUNT [SECONDS]
  wait_for "${2:-20}" "[ \$(disk_count) -eq $1 ]" || fail "expected $1 USB disks, have: $(usb_disks | tr '\n' ' ')"
}

# station ARGS...: velmira-cli with its output appended to /results/station.log; the
# output of this call alone in /tmp/station.out.
station() {
  echo "--- velmira-cli $*" >> /results/station.log
  "$cli" "$@" > /tmp/station.out 2>&1
  status=$?
  cat /tmp/station.out >> /results/station.log
  echo "--- exit $status" >> /results/station.log
  return "$status"
}

expect_out() {  # TEXT: a line of the last station call holds TEXT
  grep -qF -- "$1" /tmp/station.out || fail "station output lacks: $1"
}
