#!/usr/bin/env bash
# A throwaway PostgreSQL server for the records tests (Debian's postgresql package):
#   pg-test-server.sh start DIR [PORT]   makes a cluster in DIR (an empty or missing folder),
#                                         starts it on 127.0.0.1:PORT (default 54329) and
#                                         prints the libpq connection string of its
#                                         database velmira_test
#                                         (a DIR that holds a cluster already: starts it again)
#   pg-test-server.sh stop DIR           stops it (the caller removes DIR)
#   pg-test-server.sh kill DIR           stops it at once, as a crash would (no shutdown)
# The server never runs as root: run as root, the cluster belongs to the postgres user.
# Connections from this machine are trusted (no password): the cluster lives only for a run.
set -euo pipefail
action=${1:?start, stop or kill}
dir=${2:?the cluster folder}
port=${3:-54329}
bindir=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bindir/initdb" ] || bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "pg-test-server: no PostgreSQL server programs (initdb) found" >&2; exit 1; }
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case $action in
  start)
    fresh=0
    if [ ! -d "$dir/data" ]; then
      fresh=1
      mkdir -p "$dir"
      if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$dir"
        runuser -u postgres -- test -w "$dir" || { echo "pg-test-server: the postgres user cannot reach $dir" >&2; exit 1; }
      fi
      as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-instructions >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c max_connections=200 -c fsync=on" \
      start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    [ "$fresh" -eq 0 ] || as_owner "$bindir/createdb" -h 127.0.0.1 -p "$port" -U postgres velmira_test
    echo "host=127.0.0.1 port=$port user=postgres dbname=velmira_test"
    ;;
  stop)
    [ -d "$dir/data" ] && as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  kill)
    [ -d "$dir/data" ] && as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    ;;
  *) echo "pg-test-server: start, stop or kill" >&2; exit 2 ;;
esac
