#!/usr/bin/env bash
# The line's PostgreSQL server killed in the middle of a production run: every job still
# ends with its verdict (the run is not held up), the records wait in the working folder's
# queue ("records behind: N"), and once the server is back every queued record is written
# exactly once. The test starts (and kills) a server of its own (scripts/pg-test-server.sh);
# it is skipped, like the other PostgreSQL tests, when VELMIRA_TEST_PG is not set.
set -euo pipefail
cli=$1
server=$2  # scripts/pg-test-server.sh
[ -n "${VELMIRA_TEST_PG:-}" ] || { echo "VELMIRA_TEST_PG is not set: no PostgreSQL server to test against (skipped)"; exit 77; }
command -v psql >/dev/null || { echo "psql is missing (skipped)"; exit 77; }
work=$(mktemp -d)
pg=$(mktemp -d)  # a folder of its own: run as root, the server's user must reach it
cleanup() {
  "$server" stop "$pg" >/dev/null 2>&1 || true
  rm -rf "$work" "$pg"
}
trap cleanup EXIT
port=
for try in 1 2 3 4 5; do
  p=$((40000 + (RANDOM % 20000)))
  if conn=$("$server" start "$pg" "$p" 2>"$work/pg-start.log"); then port=$p; break; fi
  rm -rf "$pg"/*
done
[ -n "$port" ] || { cat "$work/pg-start.log"; exit 1; }
count() { psql "$conn" -tAc "SELECT COUNT(*), COUNT(DISTINCT record_id) FROM job_records"; }
# run N [CLOCK-SCALE]: one Start of 16 fresh disks, as a station of the line. A busy machine
# may fail a disk now and then (exit 1); what counts is that every job ends with a verdict
# and a report.
run() {
  local rc=0
  "$cli" run --simulate 16 --workdir "$work/st" --clock-scale "${2:-200}" --set FlashTypeIndex=0 --set SortingMethodIndex=0 \
    --set SNFormat=2 --set FixedSN=LINE --set "RECORDS/Database=$conn" --set RECORDS/Station=ST1 \
    --records-wait 2 </dev/null >"$work/run$1.out" 2>&1 || rc=$?
  [ "$rc" -le 1 ] && grep -qE '^[0-9]+ of 16 disks passed$' "$work/run$1.out" &&
    [ "$(ls "$work/st" | grep -cE '\.TXT$')" -eq $((16 * $1)) ] ||
    { echo "run $1: exit $rc"; grep -v '^Slot' "$work/run$1.out"; ls "$work/st"; return 1; }
}

# A run with the server up: its 16 records are written at once.
run 1
[ "$(count)" = "16|16" ] || { echo "after the first run: $(count)"; cat "$work/run1.out"; exit 1; }

# The server is killed while the second run's jobs work. Station time runs ten times real
# time: a job takes more than 17 station seconds, so none ends within the first second
# (at 50 the whole run once ended before the kill); those that end before it are written
# at once.
started=$SECONDS
run 2 $((10 / ${VELMIRA_E2E_SLOWDOWN:-1})) &
job=$!
sleep 0.5
"$server" kill "$pg"
wait "$job"
out=$(grep -v '^Slot' "$work/run2.out")
behind=$(sed -n 's/^records behind: \([0-9]*\)$/\1/p' <<<"$out")
[ -n "$behind" ] && [ "$behind" -ge 1 ] || { echo "$out"; exit 1; }
grep -q 'records: .*PostgreSQL' <<<"$out" || { echo "no note of the database problem"; echo "$out"; exit 1; }
# The queue holds exactly those records (jobs that ended together share a file).
queued() { cat "$work/st/RecordQueue"/*.rec 2>/dev/null | grep -c '^record_id=' || true; }
[ "$(queued)" -eq "$behind" ] || { echo "$(queued) records queued, $behind behind"; ls "$work/st/RecordQueue"; exit 1; }
echo "run 2 with the server killed took $((SECONDS - started)) s; $behind records behind"

# A third run while the server is still down queues its records too.
run 3
grep -q "^records behind: $((behind + 16))\$" "$work/run3.out" || { grep -v '^Slot' "$work/run3.out"; exit 1; }

# The server back: the queue is written, each record once, and emptied.
"$server" start "$pg" "$port" >/dev/null
flush=$("$cli" records flush --workdir "$work/st" --set "RECORDS/Database=$conn" --wait 20)
grep -q "^$((behind + 16)) queued records written; records behind: 0\$" <<<"$flush" || { echo "$flush"; exit 1; }
[ "$(count)" = "48|48" ] || { echo "after the flush: $(count)"; exit 1; }
[ "$(queued)" -eq 0 ] || { ls "$work/st/RecordQueue"; exit 1; }
# Flushing again sends nothing twice.
"$cli" records flush --workdir "$work/st" --set "RECORDS/Database=$conn" --wait 5 | grep -q '^0 queued records written; records behind: 0$'
[ "$(count)" = "48|48" ]
# Each job's report is named by exactly one record.
reports=$(cd "$work/st" && ls | grep -E '\.TXT$' | sort)
named=$(psql "$conn" -tAc "SELECT report_file FROM job_records ORDER BY report_file")
[ "$reports" = "$named" ] || { diff <(echo "$reports") <(echo "$named") | head; exit 1; }
echo "48 jobs, 48 records, $((behind + 16)) of them written after the outage"
