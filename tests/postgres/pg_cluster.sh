#!/usr/bin/env bash
# Starts or stops the throwaway PostgreSQL cluster of the restore tests:
#   pg_cluster.sh start DIR   initdb into DIR, a server listening only on a
#                             unix socket in DIR (no TCP), user "vexmora"
#                             with a password (in DIR/password)
#   pg_cluster.sh stop DIR    stops it and removes DIR
# The server refuses to run as root: when root, it runs as "nobody". Where
# the PostgreSQL server package is absent, DIR/state says so and the tests
# skip.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1 || true)
run=()
[ "$(id -u)" -ne 0 ] || run=(runuser -u nobody --)

case $action in
start)
  if [ -f "$dir/data/postmaster.pid" ] && [ -n "$bin" ]; then
    "${run[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo absent > "$dir/state"
    echo "the PostgreSQL server package (postgresql) is not installed: its tests will be skipped"
    exit 0
  fi
  head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$dir/password"
  [ ${#run[@]} -eq 0 ] || chown -R nobody "$dir"
  chmod 700 "$dir"
  port=$(( 20000 + RANDOM % 20000 ))
  "${run[@]}" "$bin/initdb" -D "$dir/data" -U vexmora --pwfile="$dir/password" -A scram-sha-256 -E UTF8 \
    --no-locale >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; exit 1; }
  "${run[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -p $port -c fsync=off -c full_page_writes=off" \
    start >/dev/null || { cat "$dir/server.log"; exit 1; }
  echo "$port" > "$dir/port"
  echo running > "$dir/state"
  echo "PostgreSQL test cluster running in $dir (port $port)"
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ] && [ -n "$bin" ]; then
    "${run[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  fi
  rm -rf "$dir"
  ;;
*)
  echo "pg_cluster.sh: start or stop" >&2
  exit 2
  ;;
esac
