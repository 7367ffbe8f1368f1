#!/usr/bin/env bash
# velmira-cli eject and run --eject on simulated disks: every disk is let go and leaves
# the bus, one line per slot; a station without disks says so and exits 3; the run's
# verdicts are taken before the eject empties the slots; info --real without USB disks
# says so.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$cli" eject --simulate 3 --workdir "$work" --clock-scale 200)
[ "$(grep -c '^ Slot-[123] [CDE]: ejected, safe to unplug$' <<<"$out")" -eq 3 ] || { echo "$out"; exit 1; }
grep -q '^3 of 3 disks ejected$' <<<"$out" || { echo "$out"; exit 1; }

set +e
out=$("$cli" eject --simulate 0 --workdir "$work" --clock-scale 200 2>&1)
rc=$?
set -e
[ "$rc" -eq 3 ] || { echo "no disk gave exit $rc"; echo "$out"; exit 1; }
grep -q 'no station disk to eject' <<<"$out" || { echo "$out"; exit 1; }

out=$("$cli" run --simulate 2 --workdir "$work" --clock-scale 200 --no-reports --eject \
      --set FlashTypeIndex=4 --set FlashID=ECD3519558)
[ "$(grep -c '^Slot  *[12] .* |  PASS$' <<<"$out")" -ge 2 ] || { echo "$out"; exit 1; }
grep -q '^2 of 2 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
[ "$(grep -c 'ejected, safe to unplug$' <<<"$out")" -eq 2 ] || { echo "$out"; exit 1; }
# The verdicts come before the eject lines, with the slots still filled.
verdicts=$(grep -n '^Verdicts:' <<<"$out" | cut -d: -f1)
first_eject=$(grep -n 'ejected, safe to unplug$' <<<"$out" | head -1 | cut -d: -f1)
[ "$verdicts" -lt "$first_eject" ] || { echo "$out"; exit 1; }

# info --real on a machine without USB disks says so (checked only where the kernel
# shows no USB mass-storage device).
if ! ls /sys/bus/usb/drivers/usb-storage/ 2>/dev/null | grep -q '^[0-9]'; then
  set +e
  out=$("$cli" info --real --workdir "$work" 2>/dev/null)
  rc=$?
  set -e
  [ "$rc" -eq 1 ] || { echo "info --real without disks gave exit $rc"; echo "$out"; exit 1; }
  grep -q '^No USB disk found on this machine' <<<"$out" || { echo "$out"; exit 1; }
fi

# Disks of a folder stay its files when they are ejected.
"$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 --no-reports \
    --set FlashTypeIndex=4 --set FlashID=ECD3519558 > /dev/null
out=$("$cli" eject --simulate "$work/disks" --workdir "$work" --clock-scale 200)
grep -q '^16 of 16 disks ejected$' <<<"$out" || { echo "$out"; exit 1; }
for f in "$work"/disks/*.vsd; do
  "$cli" sim inspect "$f" > /dev/null || { echo "cannot load $f after the eject"; exit 1; }
done
