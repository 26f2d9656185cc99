#!/usr/bin/env bash
# Fail-over: two hosts under load on a primary with a synchronous standby;
# the primary is killed (SIGKILL, its backends too), the standby promoted,
# and the hosts, whose connection string names both with
# target_session_attrs=read-write, carry on without a restart. Then each
# host is stopped cleanly and the new primary audited: every acknowledged
# order filed once with a whole form, no form still being written, no cart
# line left.
#
#   bench/failover.sh [SHOPPERS_PER_HOST] [ORDERS_PER_HOST] [BUILD_FOLDER]
# FAILOVER_AT=load (the default) kills the primary a third of the orders
# in; FAILOVER_AT=rest between two rounds of orders, the hosts idle.
# Both clusters are throwaway, in a temporary folder, listening only on a
# Unix socket there, and run as an unprivileged user (quindora-test when
# run as root, since initdb refuses root). No step waits a fixed time: each
# waits for what it needs to see.
set -euo pipefail

shoppers=${1:-8}
orders=${2:-40}
build=${3:-build}
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
quindora="$build/quindora"
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
load="$build/bench_load_generator"
audit="$build/bench_order_audit"
for tool in "$quindora" "$load" "$audit" "$bin/initdb" "$bin/pg_basebackup"; do
  [[ -x $tool ]] || { echo "missing $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quindora-failover.XXXXXX")
as_pg=()
if ((EUID == 0)); then
  id quindora-test >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin quindora-test
  chown quindora-test: "$work"
  as_pg=(runuser -u quindora-test --)
fi
chmod 700 "$work"
# Each cluster's socket is in its folder, its data in data/ below it.
primary="$work/p"
standby="$work/s"
mkdir "$primary" "$standby"
((EUID == 0)) && chown quindora-test: "$primary" "$standby"
pids=()
kept=0
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for dir in "$primary" "$standby"; do
    [[ -f $dir/data/postmaster.pid ]] && "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/data" stop -m immediate \
      >/dev/null 2>&1 || true
  done
  if ((kept == 0)); then rm -rf "$work"; else echo "kept: $work"; fi
}
trap cleanup EXIT
trap 'kept=1' ERR
trap 'exit 1' TERM INT

pg() { "${as_pg[@]}" "$bin/$@"; }
# Runs one query on the cluster in folder $1; prints the first value.
query() { "$bin/psql" -X -A -t -q -h "$1" -U quindora -d "${3:-mall}" -c "$2"; }
# Waits (bounded by tries, not by time) until query $2 on $1 prints $3.
wait_for() {
  for _ in $(seq 1 6000); do
    [[ $(query "$1" "$2" "${4:-mall}" 2>/dev/null || true) == "$3" ]] && return 0
    sleep 0.05
  done
  echo "never saw '$3' from: $2" >&2
  kept=1
  exit 1
}

# The primary: synchronous commit waits for the standby named "standby".
pg initdb -D "$primary/data" -U quindora --auth=trust -E UTF8 --no-locale --no-sync \
  >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
cat >>"$primary/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$primary'
port = 5432
max_connections = 100
wal_level = replica
synchronous_standby_names = 'standby'
synchronous_commit = on
EOF
pg pg_ctl -D "$primary/data" -l "$work/primary.log" -w start >/dev/null
pg pg_basebackup -h "$primary" -U quindora -D "$standby/data" -X stream -R >/dev/null
echo "unix_socket_directories = '$standby'" >>"$standby/data/postgresql.conf"
# After what -R wrote there, so that this one counts: the name is the one
# the primary waits for.
echo "primary_conninfo = 'host=$primary port=5432 user=quindora application_name=standby'" \
  >>"$standby/data/postgresql.auto.conf"
pg pg_ctl -D "$standby/data" -l "$work/standby.log" -w start >/dev/null
wait_for "$primary" "SELECT sync_state FROM pg_stat_replication" sync postgres
query "$primary" "CREATE DATABASE mall" postgres >/dev/null

conninfo="host=$primary,$standby port=5432,5432 user=quindora dbname=mall"
conninfo+=" target_session_attrs=read-write connect_timeout=2"
a="$work/a"
b="$work/b"
"$load" --data "$a" --postgresql "$conninfo" --shoppers $((2 * shoppers)) --seed-only \
  --binary "$quindora" >"$work/seed.out" 2>&1 || { cat "$work/seed.out" >&2; kept=1; exit 1; }
password=$(sed -n "s/^the accounts' password: //p" "$work/seed.out")
# The second host: the same settings and attachment key, a folder of its own.
mkdir -m 700 "$b"
cp -p "$a/quindora.toml" "$a/attachment.key" "$b/"

# Starts a host on folder $1; sets port.
start_host() {
  local started=0
  serve_folder "$1" "$1/serve.out" "$1/serve.err" 2000 && started=1
  pids+=("$server_pid")
  ((started)) && return 0
  echo "the host on $1 did not start" >&2
  cat "$1/serve.err" >&2
  kept=1
  exit 1
}
start_host "$a"
pid_a=${pids[-1]}
port_a=$port
start_host "$b"
pid_b=${pids[-1]}
port_b=$port

# Shoppers of host $1 (a or b) place their orders; output to load-$1-$2.out.
run_load() {
  local port_var=port_$1 first=0
  [[ $1 == b ]] && first=$shoppers
  "$load" --port "${!port_var}" --password "$password" --shoppers "$shoppers" \
    --orders "$orders" --first "$first" --seconds 3600 --timeout 60 --ramp 0 \
    >"$work/load-$1-$2.out" 2>&1
}
# The primary goes with its backends, at once, and the standby is promoted.
fail_over() {
  before=$(query "$primary" 'SELECT count(*) FROM "kovost.dat"')
  postmaster=$(head -1 "$primary/data/postmaster.pid")
  kill -STOP "$postmaster"
  pkill -KILL -P "$postmaster" || true
  kill -KILL "$postmaster"
  kill -CONT "$postmaster" 2>/dev/null || true
  pg pg_ctl -D "$standby/data" -w promote >/dev/null
  # Alone now, it has no standby to wait for: its commits would wait for good.
  query "$standby" "ALTER SYSTEM SET synchronous_standby_names = ''" postgres >/dev/null
  query "$standby" "SELECT pg_reload_conf()" postgres >/dev/null
  echo "primary killed with $before orders filed; standby promoted"
}

status=0
runs=(1 2)
if [[ ${FAILOVER_AT:-load} == load ]]; then
  # A third of the orders in, under load.
  runs=(1)
  run_load a 1 &
  load_a=$!
  run_load b 1 &
  load_b=$!
  third=$((2 * orders / 3))
  for _ in $(seq 1 20000); do
    n=$(query "$primary" 'SELECT count(*) FROM "kovost.dat"' 2>/dev/null || echo 0)
    ((n >= third)) && break
    sleep 0.02
  done
  fail_over
  wait "$load_a" || status=1
  wait "$load_b" || status=1
else
  # Between two rounds of orders, the hosts idle with nobody on line.
  run_load a 1 & load_a=$!
  run_load b 1 & load_b=$!
  wait "$load_a" || status=1
  wait "$load_b" || status=1
  fail_over
  run_load a 2 & load_a=$!
  run_load b 2 & load_b=$!
  wait "$load_a" || status=1
  wait "$load_b" || status=1
fi
for host in a b; do
  pid_var=pid_$host
  if ! kill -0 "${!pid_var}" 2>/dev/null; then
    echo "host $host did not carry on" >&2
    status=1
  fi
done
kill -TERM "$pid_a" "$pid_b"
wait "$pid_a" || { echo "host a did not stop cleanly" >&2; status=1; }
wait "$pid_b" || { echo "host b did not stop cleanly" >&2; status=1; }
pids=()

acknowledged=0
for host in a b; do
  for run in "${runs[@]}"; do
    grep -E '^(orders placed [0-9]|shoppers that left)' "$work/load-$host-$run.out" |
      sed "s/^/host $host, round $run: /"
    placed=$(sed -n 's/^orders placed \([0-9]*\) in.*/\1/p' "$work/load-$host-$run.out")
    acknowledged=$((acknowledged + ${placed:-0}))
  done
done
for host in a b; do
  grep -i 'joined the other hosts again\|lost\|reconnect' "$work/$host/audit.log" |
    sed "s/^/host $host log: /" | head -5 || true
done
conninfo_new="host=$standby port=5432 user=quindora dbname=mall"
"$audit" "$a" lgowner "$acknowledged" "$conninfo_new" || status=1
if ((status != 0)); then kept=1; fi
exit $status
