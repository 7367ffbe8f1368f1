#!/usr/bin/env bash
# Four stations of one line on one PostgreSQL server (VELMIRA_TEST_PG, a schema of this
# test's own), sixteen simulated disks each with faults in the lot, VELMIRA_LINE_RUNS
# productions per slot (2 here, 1 in sanitizer builds; the full line of 25 is run by hand,
# see docs/architecture.md):
# every job has exactly one record, no serial number is given twice across the stations,
# and the records agree with the report files.
set -euo pipefail
cli=$1
here=$(dirname "$0")
[ -n "${VELMIRA_TEST_PG:-}" ] || { echo "VELMIRA_TEST_PG is not set: no PostgreSQL server to test against (skipped)"; exit 77; }
command -v psql >/dev/null || { echo "psql is missing (skipped)"; exit 77; }
runs=${VELMIRA_LINE_RUNS:-$(( ${VELMIRA_E2E_SLOWDOWN:-1} > 1 ? 1 : 2 ))}
work=$(mktemp -d)
schema=e2e_line_$$_$RANDOM
cleanup() {
  psql "$VELMIRA_TEST_PG" -qc "DROP SCHEMA IF EXISTS $schema CASCADE" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
psql "$VELMIRA_TEST_PG" -qc "CREATE SCHEMA $schema" >/dev/null
conn="$VELMIRA_TEST_PG options='-csearch_path=$schema'"
# shellcheck source=records_lot.sh
. "$here/records_lot.sh"

for s in 1 2 3 4; do
  make_lot "$work/disks$s" $((100 * s))
done
started=$SECONDS
pids=()
for s in 1 2 3 4; do
  (
    for r in $(seq "$runs"); do
      rc=0
      "$cli" run --simulate "$work/disks$s" --workdir "$work/st$s" "${lot_settings[@]}" \
        --set "RECORDS/Database=$conn" --set RECORDS/Station=ST$s </dev/null >"$work/st$s-$r.out" 2>&1 || rc=$?
      # 1: a disk failed (the lot has faults); anything else is the station's own failure.
      [ "$rc" -le 1 ] || { echo "station $s run $r: exit $rc"; cat "$work/st$s-$r.out"; exit 1; }
      ! grep -q '^records behind' "$work/st$s-$r.out" || { echo "station $s run $r left records behind"; cat "$work/st$s-$r.out"; exit 1; }
    done
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
echo "4 stations x $runs runs of 16 disks: $((SECONDS - started)) s"

csv=$work/records.csv
"$cli" records export --workdir "$work/st1" --set "RECORDS/Database=$conn" \
  --columns station,report_file,slot,serial,verdict --out "$csv" >/dev/null
for s in 1 2 3 4; do
  check_station "$work/st$s" ST$s "$csv"
done
serials=$(awk -F, 'NR > 1 && $4 != "" { print $4 }' "$csv")
[ -n "$serials" ] || { echo "no serial numbers"; exit 1; }
dups=$(sort <<<"$serials" | uniq -d)
[ -z "$dups" ] || { echo "serial numbers given twice: $dups"; exit 1; }
# Each station's CurrentSN shows the line's counter as it last took from it.
for s in 1 2 3 4; do
  grep -qE '^CurrentSN=[0-9]+' "$work/st$s/MP.INI" || { echo "station $s has no CurrentSN"; exit 1; }
done
echo "$(($(wc -l <"$csv") - 1)) records, $(wc -l <<<"$serials") serial numbers, none twice"
