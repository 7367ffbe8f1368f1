#!/usr/bin/env bash
# Scaling of a whole production with the number of disks: the README's production
# ("Normal Flash", scan only, the sample folder copied) on one simulated 2 GB disk, then
# on sixteen at once, device time off (the simulated disks answer at once). For each
# station clock scale it prints the median wall time of each (over RUNS runs) and the
# median real time the station itself took (`run --timing`: from the start-up scan to
# the last verdict, without starting the program or reading and saving the simulated
# disk files), their ratios with the machine's core count (the goal: at most 1.3 on 16
# cores or more), the CPU time of one disk's production, and the station's side of that
# disk's layout (velmira_layout_bench) as a share of it. The machine's load average is
# printed before and after: other work on the machine takes cores from the sixteen and
# shows in the ratio.
#
#   bench/production_scaling.sh [BUILD_DIR]      (RUNS=5 MODEL=samsung-slc-2g-2ce CLOCK_SCALES="1 200")
#
# Clock scale 1 is the production as on a line whose disks answer at once: the station's
# own waits (a restart's return, the pauses between steps) take their real length, some
# 5 s of a production. At 200 those waits shrink to a few milliseconds and what is left
# is CPU work, most of it the simulator's, and the machine's memory system shared by
# sixteen threads: a test of how the CPU work scales, not a production's time.
#
# DISKS=memory runs on fresh in-memory disks of the default model (--simulate 1 and 16)
# instead of folders of disk files, which leaves out loading and saving the files. The
# work folder is made under TMPDIR (TMPDIR=/dev/shm keeps the files off a busy disk).
set -euo pipefail
build=${1:-build}
cli=$build/src/cli/velmira-cli
layout_bench=$build/bench/velmira_layout_bench
runs=${RUNS:-5}
model=${MODEL:-samsung-slc-2g-2ce}
scales=${CLOCK_SCALES:-1 200}
disks=${DISKS:-folder}
samples=$(cd "$(dirname "$0")/.." && pwd)/data/sample-files
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_disks() {  # folder, count
  mkdir -p "$1"
  for i in $(seq 1 "$2"); do "$cli" sim create "$model" "$1/disk-$(printf %02d "$i").vsd" >/dev/null; done
}

# One production run on N disks (a folder of N disk files, or N in-memory disks) at
# a clock scale; prints "wall_s cpu_s station_s".
produce() {  # folder, N, scale
  local out=$work/out.txt times=$work/times.txt n=$2 simulate=$1
  [ "$disks" != memory ] || simulate=$2
  /usr/bin/time -f '%e %U %S' -o "$times" "$cli" run --simulate "$simulate" --workdir "$work/station" --clock-scale "$3" \
      --no-reports --timing --set FlashTypeIndex=0 --set SortingMethodIndex=0 --set EnablePostCopy=1 \
      --set "PostCopyPath=$samples" >"$out" 2>&1 || { cat "$out" >&2; exit 1; }
  grep -q "^$n of $n disks passed\$" "$out" || { echo "not every disk passed:" >&2; tail -20 "$out" >&2; exit 1; }
  local station
  station=$(sed -n 's/^station: \([0-9.]*\) s real time.*/\1/p' "$out")
  [ -n "$station" ] || { echo "no station time in the output" >&2; exit 1; }
  awk -v s="$station" '{ printf "%s %.3f %s\n", $1, $2 + $3, s }' "$times"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "$disks" = memory ]; then
  model="the default model (in memory)"
else
  make_disks "$work/one" 1
  make_disks "$work/sixteen" 16
fi
mkdir -p "$work/station"
layout_ms=$("$layout_bench" --benchmark_format=csv 2>/dev/null | awk -F, '/BM_LayoutHostSide/ { print $4 }')
for scale in $scales; do
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  : >"$work/one.txt"
  : >"$work/sixteen.txt"
  for _ in $(seq 1 "$runs"); do
    produce "$work/one" 1 "$scale" >>"$work/one.txt"
    produce "$work/sixteen" 16 "$scale" >>"$work/sixteen.txt"
  done
  one_wall=$(cut -d' ' -f1 "$work/one.txt" | median)
  one_cpu=$(cut -d' ' -f2 "$work/one.txt" | median)
  sixteen_wall=$(cut -d' ' -f1 "$work/sixteen.txt" | median)
  sixteen_cpu=$(cut -d' ' -f2 "$work/sixteen.txt" | median)
  one_station=$(cut -d' ' -f3 "$work/one.txt" | median)
  sixteen_station=$(cut -d' ' -f3 "$work/sixteen.txt" | median)
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  echo "model $model, clock scale $scale, $runs runs, $(nproc) cores, load average $load_before before, $load_after after"
  printf '  one disk:      %.2f s wall (median), %.2f s CPU for the whole process\n' "$one_wall" "$one_cpu"
  printf '  sixteen disks: %.2f s wall (median), %.2f s CPU (%.1f cores busy on average)\n' "$sixteen_wall" "$sixteen_cpu" \
    "$(awk -v c="$sixteen_cpu" -v w="$sixteen_wall" 'BEGIN { print c / w }')"
  awk -v a="$sixteen_wall" -v b="$one_wall" -v c="$(nproc)" 'BEGIN { printf "  ratio 16/1:    %.2f on %d cores (goal: at most 1.3 on 16 cores or more)\n", a / b, c }'
  printf '  station alone: one %.3f s, sixteen %.3f s (median real time from the start-up scan to the last verdict)\n' \
    "$one_station" "$sixteen_station"
  awk -v a="$sixteen_station" -v b="$one_station" -v c="$(nproc)" 'BEGIN { printf "  station ratio 16/1: %.2f on %d cores\n", a / b, c }'
  awk -v l="$layout_ms" -v c="$one_cpu" 'BEGIN { printf "  layout, station side: %.2f ms per disk, %.2f %% of one production'"'"'s CPU\n", l, 100 * l / (c * 1000) }'
done
