#!/usr/bin/env bash
# "Downgrade Flash" with every sorting method 1..12 (SortingMethodIndex) on the MLC
# models, copy test on: which page mode each method's tests can see.
# - Automatic page mode: one run per method; each disk passes in the page mode of the
#   table below, or fails honestly (the verdict "Err: Too many bad blocks" and the
#   low-level format's code in its report), never passes with pages that do not hold its
#   data. The first method of each row holds a disk of every model; the others, which
#   read the same pages more often, the normal model and the three whose outcome changes
#   from row to row.
# - Wherever the automatic choice misses the model's own page mode, the same method with
#   that page mode fixed (SortingPageMode) passes in it. The fixed modes run with
#   methods 1 (pages 0..7), 3 (a page table, below method 8) and 8 (the page table of
#   step 2, where the automatic choice may take a quarter or an eighth).
# With VELMIRA_E2E_SLOWDOWN (sanitizer builds, where one disk of these takes about 2 GB)
# only method 8 on the quarter and eighth models runs.
set -euo pipefail
cli=$1
models=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
slowdown=${VELMIRA_E2E_SLOWDOWN:-1}
# A clock of 10: the restart waits keep about a second of real time while other slots
# of the run (and the run beside it) finish; the runs take no longer than at 50, their
# work being CPU time.
scale=$((10 / slowdown))
[ "$scale" -ge 1 ] || scale=1

# The models and the page mode their weak pages call for (SortingPageMode: 0 full, 2
# even, 3 odd, 4 SLC, 5 IM, 7 quarter, 8 eighth).
names=(normal even odd slc im quarter eighth)
own=(0 2 3 4 5 7 8)
model_file() {
  if [ "$1" = normal ]; then echo "$models/samsung-mlc-1g.ini"; else echo "$models/downgrade/samsung-mlc-1g-downgrade-$1.ini"; fi
}

# What the automatic choice makes of each model, by method: the page mode the disk passes
# in, or F<code>: the low-level format fails with that code. Methods 1-2 read pages 0..7
# only, where the SLC and IM sets look alike (the tie goes to IM, whose pages 126/127 are
# weak on the SLC model) and the quarter and eighth models look whole (25: the best-block
# test of the chosen pages leaves too few blocks for the system structures). Below method
# 8 the choice never takes a quarter or an eighth, and no half set keeps a block (51).
# Method 8 ("6-Fast Test(122)") reads 17 of the quarter's 32 pages and 8 of the eighth's
# 16: it can vouch for an eighth of the quarter model and for nothing of the eighth model.
#        methods       normal even odd slc im quarter eighth
table=("1 2            0      2    3   F25 5  F25     F25"
       "3 4 5 6 7      0      2    3   4   5  F51     F51"
       "8              0      2    3   4   5  8       F51"
       "9 10 11 12     0      2    3   4   5  7       8")
fixed_methods=" 1 3 8 "
row_models=" normal slc quarter eighth "
only_methods="" only_models=""
if [ "$slowdown" -gt 1 ]; then only_methods=" 8 " only_models=" quarter eighth "; fi
# The log line of each method: log digit, page step, loops.
method_line=("" "0,16,1" "0,16,2" "1,8,1" "1,8,2" "1,4,1" "1,4,2" "1,2,1" "1,2,2" "1,1,1" "1,1,2" "1,1,4" "1,1,8")

code_of() {  # SortingPageMode -> the page-mode code the format activates
  case $1 in 2) echo 2 ;; 3) echo 1 ;; 4) echo 3 ;; 5) echo 4 ;; 7) echo 16 ;; 8) echo 32 ;; *) echo 0 ;; esac
}
picked() {  # list, item: the item is in the list, or the list is empty
  [ -z "$1" ] || [[ $1 == *" $2 "* ]]
}

# One production: name, method, page mode, models...; its output goes to $work/name.out.
production() {
  local dir=$work/$1 method=$2 mode=$3 i=1
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir"
  for m in "$@"; do
    "$cli" sim create "$(model_file "$m")" "$dir/disk-$(printf %02d $i).vsd" >/dev/null
    i=$((i + 1))
  done
  "$cli" run --simulate "$dir" --workdir "$dir" --clock-scale "$scale" --set FlashTypeIndex=2 \
      --set SortingMethodIndex="$method" --set SortingPatternNumber=0 --set SortingPageMode="$mode" \
      --set ReadWriteTest=10 --set ReadWriteTest_AutoRepair=0 --set UseOldTable=0 >"$dir.out" 2>&1 || true
}

# check name method slot model expected: expected is a page mode (the disk passes in it)
# or F<code>.
check() {
  local name=$1 method=$2 slot=$3 model=$4 want=$5 verdict report
  verdict=$(sed -n '/^Verdicts:/,$p' "$work/$name.out" | grep "^Slot  $slot " || true)
  report=$(ls "$work/$name"/*-"$((slot - 1))".TXT 2>/dev/null || true)
  local what="$name, $model disk (slot $slot), expected $want"
  if [ -z "$report" ]; then echo "$what: no report"; cat "$work/$name.out"; exit 1; fi
  grep -qaF "   ### Sorting Method(${method_line[$method]})-1," "$report" ||
    { echo "$what: not sorted by method $method"; grep -a 'Sorting Method' "$report"; exit 1; }
  if [ "${want#F}" != "$want" ]; then
    if ! grep -q 'Err: Too many bad blocks$' <<<"$verdict" ||
       ! grep -qaF "### Err: Low Level Format Fail(${want#F})." "$report"; then
      echo "$what: $verdict"; grep -a 'Auto Select\|Half.Page Mode\|Err' "$report"; exit 1
    fi
    return 0
  fi
  grep -q ' Complete, Disk=' <<<"$verdict" || { echo "$what: $verdict"; tail -30 "$report"; exit 1; }
  local code activated
  code=$(code_of "$want")
  activated=$(grep -ao 'Half.Page Mode ([0-9]*) Activated' "$report" | tail -1 | tr -dc 0-9 || true)
  [ "${activated:-0}" = "$code" ] ||
    { echo "$what: page-mode code ${activated:-0}, not $code"; grep -a 'Auto Select\|Half.Page Mode' "$report"; exit 1; }
}

# The productions ("name method pagemode models...") and their checks ("name method slot
# model expected").
runs=() checks=()
for row in "${table[@]}"; do
  read -ra f <<<"$row"
  cells=("${f[@]: -7}")
  first=${f[0]}
  for m in "${f[@]:0:${#f[@]}-7}"; do
    picked "$only_methods" "$m" || continue
    disks=()
    for i in "${!names[@]}"; do
      picked "$only_models" "${names[$i]}" || continue
      [ "$m" = "$first" ] || picked "$row_models" "${names[$i]}" || continue
      disks+=("${names[$i]}")
      checks+=("auto-$m $m ${#disks[@]} ${names[$i]} ${cells[$i]}")
      if [ "${cells[$i]}" != "${own[$i]}" ] && [[ $fixed_methods == *" $m "* ]]; then
        runs+=("fixed-$m-${names[$i]} $m ${own[$i]} ${names[$i]}")
        checks+=("fixed-$m-${names[$i]} $m 1 ${names[$i]} ${own[$i]}")
      fi
    done
    runs+=("auto-$m $m 0 ${disks[*]}")
  done
done

# Two productions at a time (each holds its own disks and job threads); one under a
# sanitizer.
parallel=2
[ "$slowdown" -gt 1 ] && parallel=1
for ((i = 0; i < ${#runs[@]}; i += parallel)); do
  for r in "${runs[@]:i:parallel}"; do
    # shellcheck disable=SC2086
    production $r &
  done
  wait
done

for c in "${checks[@]}"; do
  # shellcheck disable=SC2086
  check $c
done
exit 0
