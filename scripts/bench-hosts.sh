#!/usr/bin/env bash
# Load figures side by side from one run: one host on SQLite, one host on
# PostgreSQL, and two hosts sharing one PostgreSQL database (half the
# shoppers on each). A throwaway cluster lives as long as the script.
#   bash scripts/bench-hosts.sh [BUILD] [SHOPPERS] [ORDERS]
# On a shared machine, PG_CPUS, HOST_A_CPUS, HOST_B_CPUS and LOAD_CPUS
# (taskset lists, e.g. PG_CPUS=0-3) keep the database, each host and the
# load generators on cores of their own.
set -euo pipefail
build=${1:-build}
shoppers=${2:-16}
orders=${3:-320}
gen="$build/bench_load_generator"
bin="$build/quindora"
work=$(mktemp -d /tmp/quindora-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
pin() {
  local cpus=$1
  shift
  if [[ -n "$cpus" ]]; then taskset -c "$cpus" "$@"; else "$@"; fi
}
# The load generator starts the one-host servers itself.
for h in a b; do
  cpus_var="HOST_${h^^}_CPUS"
  printf '#!/bin/sh\nexec %s%s "$@"\n' "${!cpus_var:+taskset -c ${!cpus_var} }" \
    "$(realpath "$bin")" >"$work/quindora-$h"
  chmod +x "$work/quindora-$h"
done
pin "${PG_CPUS:-}" "$build/quindora_pgtest" start --owner $$ --out "$work/cluster" >/dev/null
base=$(cat "$work/cluster")
database() {
  psql "$base dbname=postgres" -qAtc "CREATE DATABASE $1" >/dev/null
  echo "$base dbname=$1"
}
figures() { grep -E "orders placed|every line|placing the order|errors"; }
run() {
  pin "${LOAD_CPUS:-}" "$gen" --shoppers "$1" --orders "$2" --seconds 600 \
    --binary "$work/quindora-a" "${@:3}"
}

echo "== one host, SQLite"
run "$shoppers" "$orders" | figures
echo "== one host, PostgreSQL"
run "$shoppers" "$orders" --postgresql "$(database one_host)" | figures

echo "== two hosts, one PostgreSQL"
seed=$(run "$shoppers" 1 --data "$work/a" --postgresql "$(database two_hosts)")
password=$(sed -n 's/^the accounts. password: //p' <<<"$seed")
mkdir -p "$work/b"
chmod 700 "$work/b"
cp "$work/a/quindora.toml" "$work/a/attachment.key" "$work/b/"
port_of() {
  until grep -q "(telnet)" "$1" 2>/dev/null; do sleep 0.1; done
  sed -n 's/^listening on .*:\([0-9]*\) (telnet)$/\1/p' "$1"
}
for h in a b; do
  "$work/quindora-$h" serve --port 0 --ssh-port 0 --web-port 0 --data "$work/$h" \
    >"$work/$h.out" 2>&1 &
  pids+=($!)
done
pa=$(port_of "$work/a.out")
pb=$(port_of "$work/b.out")
half=$((shoppers / 2))
pin "${LOAD_CPUS:-}" "$gen" --port "$pa" --password "$password" --shoppers "$half" \
  --orders $((orders / 2)) --seconds 600 >"$work/ga" &
ga=$!
pin "${LOAD_CPUS:-}" "$gen" --port "$pb" --password "$password" --shoppers "$half" \
  --first "$half" --orders $((orders / 2)) --seconds 600 >"$work/gb" &
gb=$!
wait "$ga" "$gb"
echo "-- host A"; figures <"$work/ga"
echo "-- host B"; figures <"$work/gb"
