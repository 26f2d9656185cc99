#!/usr/bin/env bash
# Orders per second of one host on PostgreSQL with a delay added each way
# between the host and the database, one line per delay, beside one host
# on SQLite and one on PostgreSQL over its Unix socket under the same load.
#
# The host (and the load generator) and the database each live in a
# network namespace of their own; the link between them runs through a
# hub (vde_switch) and wirefilter, which delays both directions (the
# kernel has no netem). The database is the tests' throwaway cluster,
# reached in its namespace over TCP by a socat relay to its Unix socket.
# After each run the host's metrics give the database round trips of its
# calls per order placed. Everything made is taken down at the end.
#
#   sudo bench/pg_delay.sh [BUILD] [SHOPPERS] [SECONDS] [DELAYS_MS...]
#     defaults: build 50 20 0 1 2
# Needs root, iproute2, ping, vde-switch and vde2 (wirefilter), socat and curl.
# PG_CPUS, HOST_CPUS and LOAD_CPUS (taskset lists) keep the database, the
# host and the load generator on cores of their own.
set -euo pipefail
build=${1:-build}
shoppers=${2:-50}
seconds=${3:-20}
shift $(($# < 3 ? $# : 3))
delays=("$@")
((${#delays[@]} > 0)) || delays=(0 1 2)
for tool in ip ping vde_switch wirefilter socat curl taskset; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[[ $(id -u) == 0 ]] || { echo "needs root (network namespaces)" >&2; exit 2; }
gen=$(realpath "$build/bench_load_generator")
bin=$(realpath "$build/quindora")
pgtest=$(realpath "$build/quindora_pgtest")

work=$(mktemp -d /tmp/quindora-delay-XXXXXX)
chmod 755 "$work"
tag="qd$$"
hns="${tag}h" dns="${tag}d" wns="${tag}w"
host_ip=10.213.0.1 db_ip=10.213.0.2
groups=()  # process groups started here, each ended by its id
server="" hub=""
cleanup() {
  set +e
  [[ -n $hub ]] && kill -TERM "$hub" 2>/dev/null
  [[ -n $server ]] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  for g in "${groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null; done
  [[ -f $work/cluster ]] && "$pgtest" stop --file "$work/cluster" >/dev/null 2>&1
  for ns in "$hns" "$dns" "$wns"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

pin() {  # CPUS COMMAND...
  local cpus=$1
  shift
  if [[ -n $cpus ]]; then taskset -c "$cpus" "$@"; else "$@"; fi
}
# Starts COMMAND... in a session of its own in namespace NS, its group's id
# kept for the clean-up.
start_group() {  # NS NAME COMMAND...
  local ns=$1 name=$2
  shift 2
  ip netns exec "$ns" setsid -f sh -c 'echo $$ >"$0.pid"; exec "$@"' "$work/$name" "$@" \
    </dev/null >"$work/$name.log" 2>&1
  until [[ -s $work/$name.pid ]]; do sleep 0.05; done
  groups+=("$(cat "$work/$name.pid")")
}
stop_group() {  # NAME
  local g
  g=$(cat "$work/$1.pid")
  kill -TERM -- "-$g" 2>/dev/null || true
  while kill -0 -- "-$g" 2>/dev/null; do sleep 0.05; done
  rm -f "$work/$1.pid"
}

# --- the network: host ns -- [wire ns: bridge, hub, wirefilter, bridge] -- db ns
for ns in "$hns" "$dns" "$wns"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip -n "$wns" link add hw type veth peer name eth0 netns "$hns"
ip -n "$wns" link add dw type veth peer name eth0 netns "$dns"
ip -n "$wns" tuntap add ta mode tap
ip -n "$wns" tuntap add tb mode tap
ip -n "$wns" link add bh type bridge
ip -n "$wns" link add bd type bridge
for pair in hw:bh ta:bh dw:bd tb:bd; do
  ip -n "$wns" link set "${pair%%:*}" master "${pair##*:}"
done
for l in hw dw ta tb bh bd; do ip -n "$wns" link set "$l" up; done
ip -n "$hns" addr add "$host_ip/24" dev eth0
ip -n "$dns" addr add "$db_ip/24" dev eth0
ip -n "$hns" link set eth0 up
ip -n "$dns" link set eth0 up
# Static neighbours: no ARP wait behind a delayed link.
hmac=$(ip -n "$hns" -br link show eth0 | awk '{print $3}')
dmac=$(ip -n "$dns" -br link show eth0 | awk '{print $3}')
ip -n "$hns" neigh replace "$db_ip" lladdr "$dmac" dev eth0 nud permanent
ip -n "$dns" neigh replace "$host_ip" lladdr "$hmac" dev eth0 nud permanent
# The hub as a daemon: in the foreground it ends at its input's end.
ip netns exec "$wns" vde_switch --daemon --hub --tap ta --sock "$work/hub" \
  --pidfile "$work/hub.pid" </dev/null >"$work/hub.log" 2>&1
until [[ -s $work/hub.pid && -e $work/hub/ctl ]]; do sleep 0.05; done
hub=$(cat "$work/hub.pid")
set_delay() {  # MS
  [[ -f $work/filter.pid ]] && stop_group filter
  local d=()
  (($1 > 0)) && d=(-d "$1")
  # wirefilter reads its own standard input for commands: keep it open.
  start_group "$wns" filter sh -c 'sleep infinity | exec wirefilter -v "$@"' sh \
    "$work/hub:tap://tb" "${d[@]}"
  until ip netns exec "$hns" ping -c 1 -W 1 "$db_ip" >/dev/null 2>&1; do sleep 0.1; done
}
set_delay 0

# --- the database, and its relay in the database's namespace
pin "${PG_CPUS:-}" "$pgtest" start --owner $$ --out "$work/cluster" >/dev/null
base=$(cat "$work/cluster")
sock_dir=$(sed -n 's/.*host=\([^ ]*\).*/\1/p' <<<"$base")
pg_port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' <<<"$base")
user=$(sed -n 's/.*user=\([^ ]*\).*/\1/p' <<<"$base")
start_group "$dns" relay socat "TCP-LISTEN:5432,bind=$db_ip,fork,reuseaddr,nodelay" \
  "UNIX-CONNECT:$sock_dir/.s.PGSQL.$pg_port"
remote="host=$db_ip port=5432 user=$user"
until ip netns exec "$hns" psql "$remote dbname=postgres" -qAtc "SELECT 1" >/dev/null 2>&1; do
  sleep 0.1
done

printf '#!/bin/sh\nexec %s%s "$@"\n' "${HOST_CPUS:+taskset -c $HOST_CPUS }" "$bin" \
  >"$work/quindora"
chmod +x "$work/quindora"

# One run: seeds a data folder (on PostgreSQL when CONNINFO is set), serves
# it in NS with metrics on, drives it for the run's seconds, and prints
# LABEL, orders/s, the median line and round trips per order.
run() {  # LABEL NS CONNINFO
  local label=$1 ns=$2 conninfo=$3 data="$work/data-$RANDOM" pg=()
  [[ -n $conninfo ]] && pg=(--postgresql "$conninfo")
  local seed
  seed=$(ip netns exec "$ns" "$gen" --shoppers "$shoppers" --seed-only --data "$data" \
    --binary "$work/quindora" "${pg[@]}" 2>&1) || { echo "$seed" >&2; return 1; }
  local password
  password=$(sed -n "s/^the accounts' password: //p" <<<"$seed")
  printf '[metrics]\nenabled = true\nbind = "127.0.0.1"\nport = 9464\n' >>"$data/quindora.toml"
  ip netns exec "$ns" "$work/quindora" serve --port 0 --ssh-port 0 --web-port 0 \
    --data "$data" >"$data/serve.out" 2>&1 &
  server=$!
  until grep -q "(telnet)" "$data/serve.out" 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || { cat "$data/serve.out" >&2; return 1; }
    sleep 0.1
  done
  local port
  port=$(sed -n 's/^listening on .*:\([0-9]*\) (telnet)$/\1/p' "$data/serve.out")
  pin "${LOAD_CPUS:-}" ip netns exec "$ns" "$gen" --port "$port" --password "$password" \
    --shoppers "$shoppers" --seconds "$seconds" >"$data/load.out" 2>&1 || true
  local m
  m=$(ip netns exec "$ns" curl -s "http://127.0.0.1:9464/metrics")
  kill -TERM "$server"
  wait "$server" || true
  server=""
  local rate median trips forms
  rate=$(sed -n 's/^orders placed .*: \([0-9.]*\) orders per second.*/\1/p' "$data/load.out")
  median=$(awk '$1 == "every" && $2 == "line" {print $6}' "$data/load.out")
  trips=$(awk '$1 == "quindora_store_round_trips_total" {print $2}' <<<"$m")
  forms=$(awk '$1 == "quindora_order_forms_total" {print $2}' <<<"$m")
  printf '%-22s %10s %12s %14s\n' "$label" "${rate:-?}" "${median:-?}" \
    "$(awk -v t="${trips:-}" -v f="${forms:-0}" \
      'BEGIN { if (t == "" || f == 0) print "-"; else printf "%.1f", t / f }')"
  [[ -n $rate ]] || { grep -v "^  " "$data/load.out" | tail -5 >&2; }
  rm -rf "$data"
}

echo "one host, $shoppers shoppers, $seconds s a run"
printf '%-22s %10s %12s %14s\n' "" "orders/s" "median ms" "trips/order"
run "SQLite" "$hns" ""
# The same database without the link: its Unix socket, shared by the
# namespaces.
psql "$base dbname=postgres" -qAtc "CREATE DATABASE no_link" >/dev/null
run "PostgreSQL, no link" "$hns" "$base dbname=no_link"
for d in "${delays[@]}"; do
  set_delay "$d"
  rtt=$(ip netns exec "$hns" ping -c 5 -i 0.2 -q "$db_ip" | sed -n 's|.*= [0-9.]*/\([0-9.]*\)/.*|\1|p')
  db="delay_$d"
  psql "$base dbname=postgres" -qAtc "CREATE DATABASE $db" >/dev/null
  run "PostgreSQL +${d} ms" "$hns" "$remote dbname=$db" || true
  echo "  (ping round trip ${rtt:-?} ms)"
done
