#!/usr/bin/env bash
# One station on its SQLite file (nothing to set up): a lot of sixteen simulated disks with
# faults, two runs. Every job has one record that agrees with its report, the CSV has the
# record's columns, the summary and the chart come out, and the filters select.
set -euo pipefail
cli=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=records_lot.sh
. "$here/records_lot.sh"
make_lot "$work/disks" 1
for r in 1 2; do
  rc=0
  "$cli" run --simulate "$work/disks" --workdir "$work/st" "${lot_settings[@]}" --set RECORDS/Station=ST \
    </dev/null >"$work/run$r.out" 2>&1 || rc=$?
  [ "$rc" -le 1 ] || { grep -v '^Slot' "$work/run$r.out"; exit 1; }
done
[ -f "$work/st/Records.sqlite" ] || { ls "$work/st"; exit 1; }

csv=$work/records.csv
"$cli" records export --workdir "$work/st" --columns station,report_file,slot,serial,verdict --out "$csv" >/dev/null
check_station "$work/st" ST "$csv"
dups=$(awk -F, 'NR > 1 && $4 != "" { print $4 }' "$csv" | sort | uniq -d)
[ -z "$dups" ] || { echo "serial numbers given twice: $dups"; exit 1; }

# The whole export: a header with every column, one line per job, CR LF line ends.
"$cli" records export --workdir "$work/st" --out "$work/all.csv" >/dev/null
header="record_id,station,slot,location,start_time,end_time,job_kind,mode,method,flash_id,flash_name,chip_enables,"
header+="good_blocks,page_mode,bin,capacity,serial,verdict,result_code,operator_text,elapsed_s,report_file"
[ "$(head -n 1 "$work/all.csv")" = "$header"$'\r' ] || { head -n 2 "$work/all.csv"; exit 1; }
jobs=$(($(wc -l <"$csv") - 1))
[ "$(grep -c $'\r$' "$work/all.csv")" -eq $((jobs + 1)) ] || { echo "not one CR LF line per job"; exit 1; }
# The lot has passes in several bins and failures.
passed=$(grep -c $',PASS\r$' "$csv" || true)
failed=$(grep -c $',FAIL\r$' "$csv" || true)
[ "$passed" -gt 0 ] && [ "$failed" -gt 0 ] || { echo "passed $passed, failed $failed"; exit 1; }
listed=$("$cli" records list --workdir "$work/st" --verdict fail | tail -n 1)
[ "$listed" = "$failed records" ] || { echo "--verdict fail listed \"$listed\", the export has $failed"; exit 1; }
# The summary has a row per day, flash and mode. Station time runs a thousand times faster
# than the wall clock, so the runs' jobs may fall on two days: their rows add up to the lot.
summary=$("$cli" records summary --workdir "$work/st")
bins=$(sed -n 's/.*  bins \(.*\)$/\1/p' <<<"$summary" | tr '\n' ' ')
[ "$(wc -w <<<"$bins")" -ge 2 ] || { echo "$summary"; exit 1; }
sums=$(awk '{ for (i = 1; i < NF; i++) { if ($i == "total") t += $(i + 1); if ($i == "passed") p += $(i + 1)
              if ($i == "failed") f += $(i + 1) } } END { print t + 0, p + 0, f + 0 }' <<<"$summary")
[ "$sums" = "$jobs $passed $failed" ] ||
  { echo "the summary is not of $jobs jobs, $passed passed and $failed failed:"; echo "$summary"; exit 1; }
serial=$(awk -F, 'NR > 1 && $4 != "" { print $4; exit }' "$csv")
listed=$("$cli" records list --workdir "$work/st" --serial "$serial")
[ "$(tail -n 1 <<<"$listed")" = "1 records" ] || { echo "--serial $serial:"; echo "$listed"; exit 1; }
listed=$("$cli" records list --workdir "$work/st" --date 2001-01-01 | tail -n 1)
[ "$listed" = "0 records" ] || { echo "--date 2001-01-01 listed \"$listed\""; exit 1; }
if "$cli" records list --workdir "$work/st" --date 18.12.2026 >/dev/null 2>&1; then
  echo "a date not written YYYY-MM-DD was taken"
  exit 1
fi

# The chart: a PNG image.
"$cli" records chart --workdir "$work/st" --by slot --out "$work/chart.png" >/dev/null 2>&1
[ "$(head -c 8 "$work/chart.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || { echo "no PNG"; exit 1; }
echo "$jobs jobs: $passed passed, $failed failed, bins $bins"
