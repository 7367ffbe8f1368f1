#!/usr/bin/env bash
# velmira-cli run on sixteen simulated disks in the flash ID check mode: every slot
# passes and every report starts with the job header; refused controllers and a
# flash ID that misses the chip fail with their texts and a non-zero exit.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$cli" run --simulate 16 --workdir "$work" --clock-scale 200 \
      --set FlashTypeIndex=4 --set FlashID=ECD3519558)
[ "$(grep -c '^Slot .* |  PASS$' <<<"$out")" -ge 16 ] || { echo "not every slot passed:"; echo "$out"; exit 1; }
grep -q '^16 of 16 disks passed$' <<<"$out"
[ "$(ls "$work" | grep -c -E '^[0-9]{12}-([0-9]|1[0-5])\.TXT$')" -eq 16 ] || { ls "$work"; exit 1; }
for f in "$work"/*.TXT; do
  head -c 7 "$f" | grep -q '^Date : ' || { echo "bad header in $f"; exit 1; }
  sed -n 2p "$f" | grep -q $'^Tools: USB Velmira 3.102  (2010.01.11) (Simulator)\r$'
  sed -n 3p "$f" | grep -q $'^Device [0-9]*:0xA4\r$'
done

rm -f "$work"/*.TXT
set +e
out=$("$cli" run --simulate 3 --workdir "$work" --clock-scale 200 --set FlashTypeIndex=4 \
      --set FlashID=ECD3519559 --sim-firmware 2=0x8F --sim-firmware 3=0xAA)
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "failed slots gave exit $rc"; exit 1; }
grep -q '^Slot  1 .*| Err: Bad or Wrong Flash$' <<<"$out"
grep -q '^0 of 3 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
# The start-up scan refuses controllers outside 0xA4..0xA7 (their jobs' own refusals
# are unit-tested): they are never started and leave no report.
grep -q '^Slot  2 | D: | Q9R715 <8F> .*| Not support controller$' <<<"$out"
grep -q '^Slot  3 | E: | < IC=AA > .*| Not support controller$' <<<"$out"
[ "$(ls "$work" | grep -c -E 'TXT$')" -eq 1 ] || { ls "$work"; exit 1; }

# A folder of disk files: made from the default model on the first run, kept and used
# again on the next, with what the station left on each disk.
rm -f "$work"/*.TXT
"$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 \
      --set FlashTypeIndex=4 --set FlashID=ECD3519558 | grep -q '^16 of 16 disks passed$'
[ "$(ls "$work/disks" | grep -c -E '^disk-[0-9]{2}\.vsd$')" -eq 16 ] || { ls "$work/disks"; exit 1; }
"$cli" sim inspect "$work/disks/disk-03.vsd" | grep -q '^LED: *pass (slot status 0x42, result indicator 1)$'
"$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 \
      --set FlashTypeIndex=4 --set FlashID=ECD3519558 | grep -q '^16 of 16 disks passed$'
[ "$(ls "$work/disks" | wc -l)" -eq 16 ]
# A folder left with fewer disks (some taken away) runs on those and says so.
rm -f "$work"/disks/disk-1*.vsd
out=$("$cli" run --simulate "$work/disks" --workdir "$work" --clock-scale 200 --no-reports \
      --set FlashTypeIndex=4 --set FlashID=ECD3519558 2>&1)
grep -q '^9 of 9 disks passed$' <<<"$out" || { echo "$out"; exit 1; }
grep -q 'disks: the folder holds 9 disk files, fewer than the 16 a new folder gets; running on those$' <<<"$out" ||
  { echo "$out"; exit 1; }

# On a terminal the table is redrawn in place (cursor up over its lines) and a pass
# shows on the pass colour.
if command -v script >/dev/null; then
  tty=$(script -qec "'$cli' run --simulate 2 --workdir '$work' --no-reports --clock-scale 200 \
        --set FlashTypeIndex=4 --set FlashID=ECD3519558" /dev/null)
  grep -qa $'\e\\[2A' <<<"$tty" || { echo "no redraw in place"; cat -v <<<"$tty"; exit 1; }
  grep -qa $'\e\\[42;30mSlot  2 | .*|  PASS\e\\[0m' <<<"$tty" || { echo "no pass colour"; cat -v <<<"$tty"; exit 1; }
fi
