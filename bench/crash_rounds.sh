#!/usr/bin/env bash
# Crash rounds: a server under the load generator is killed with SIGKILL at
# a random instant, again and again on the same data folder; then one clean
# start and stop, and an audit of the folder (every acknowledged order filed
# with a whole form whose lines add up, no cart line left, the stock taken
# equal to the quantities ordered, the database's integrity check ok).
#
#   bench/crash_rounds.sh [ROUNDS] [SHOPPERS] [BUILD_FOLDER]
# The random instants come from SEED (default 1), so a run can be repeated.
set -euo pipefail

rounds=${1:-12}
shoppers=${2:-50}
build=${3:-build}
RANDOM=${SEED:-1}
quindora="$build/quindora"
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
load="$build/bench_load_generator"
audit="$build/bench_order_audit"
for tool in "$quindora" "$load" "$audit"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 program" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quindora-crash.XXXXXX")
data="$work/data"
echo "data folder: $data"

# Seeding: the accounts, the mall and a first few orders, stopped cleanly.
"$load" --data "$data" --shoppers "$shoppers" --orders "$shoppers" --binary "$quindora" \
  >"$work/seed.out" 2>&1 || { cat "$work/seed.out" >&2; exit 1; }
password=$(sed -n "s/^the accounts' password: //p" "$work/seed.out")
acknowledged=$(sed -n 's/^orders placed \([0-9]*\).*/\1/p' "$work/seed.out")
[[ -n $password && -n $acknowledged ]] || { cat "$work/seed.out" >&2; exit 1; }

# Starts the server on the folder; sets server_pid and port.
start_server() {
  serve_folder "$data" "$work/serve.out" "$work/serve.err" 200 && return 0
  echo "the server did not start" >&2
  cat "$work/serve.err" >&2
  exit 1
}

for round in $(seq 1 "$rounds"); do
  start_server
  "$load" --port "$port" --password "$password" --shoppers "$shoppers" --seconds 60 \
    --ramp 1 --timeout 5 >"$work/round$round.out" 2>&1 &
  load_pid=$!
  # A random instant 1.0 to 6.0 seconds in.
  delay=$((1000 + RANDOM % 5000))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  wait "$load_pid" 2>/dev/null || true
  placed=$(sed -n 's/^orders placed \([0-9]*\).*/\1/p' "$work/round$round.out")
  acknowledged=$((acknowledged + ${placed:-0}))
  echo "round $round: killed after ${delay} ms, orders acknowledged ${placed:-0}"
done

# One clean start and stop: the start finishes what the kills cut short.
start_server
kill -TERM "$server_pid"
wait "$server_pid" || { echo "the clean stop failed" >&2; exit 1; }

integrity=$(sqlite3 "$data/quindora.db" 'PRAGMA integrity_check;')
finished=$(grep -c 'finishing the order form' "$data/audit.log" || true)
echo "rounds $rounds, shoppers $shoppers, forms finished at a start: $finished," \
  "integrity_check: $integrity"
status=0
"$audit" "$data" lgowner "$acknowledged" || status=1
[[ $integrity == ok ]] || status=1
if ((status == 0)); then rm -rf "$work"; else echo "kept: $work"; fi
exit $status
