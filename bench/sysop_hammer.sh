#!/usr/bin/env bash
# Sysop commands beside a serving host: shoppers order under the load
# generator while the command line reads and writes the same folder many
# times a second. Afterwards every acknowledged order must be filed whole
# (the order audit), no shopper may have been refused, and the database's
# integrity check must pass.
#
#   bench/sysop_hammer.sh [SECONDS] [SHOPPERS] [BUILD_FOLDER] [PAUSE]
# PAUSE is the time between two commands (default 0.1 s).
set -euo pipefail

seconds=${1:-60}
shoppers=${2:-50}
build=${3:-build}
pause=${4:-0.1}
quindora="$build/quindora"
load="$build/bench_load_generator"
audit="$build/bench_order_audit"
for tool in "$quindora" "$load" "$audit"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quindora-hammer.XXXXXX")
data="$work/data"
"$load" --data "$data" --shoppers "$shoppers" --orders "$shoppers" --binary "$quindora" \
  >"$work/seed.out" 2>&1 || { cat "$work/seed.out" >&2; exit 1; }
password=$(sed -n "s/^the accounts' password: //p" "$work/seed.out")
acknowledged=$(sed -n 's/^orders placed \([0-9]*\).*/\1/p' "$work/seed.out")
[[ -n $password && -n $acknowledged ]] || { cat "$work/seed.out" >&2; exit 1; }
# An account of the sysop's own, for the commands that write.
printf 'hammer-pass\n' | "$quindora" user add sysop --name "Sysop" --password-stdin --data "$data" >/dev/null

"$quindora" serve --port 0 --data "$data" >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
port=""
for _ in $(seq 1 400); do
  port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\) (telnet).*/\1/p' "$work/serve.out" | head -1)
  [[ -n $port ]] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
[[ -n $port ]] || { echo "the server did not start" >&2; cat "$work/serve.err" >&2; exit 1; }

"$load" --port "$port" --password "$password" --shoppers "$shoppers" --seconds "$seconds" \
  --ramp 1 >"$work/load.out" 2>&1 &
load_pid=$!

# Every kind of command, in turn, until the shoppers are done.
commands=(
  "user list"
  "mail list lgowner"
  "mail show lgowner 1"
  "orders list --shop lgowner"
  "who"
  "user key sysop --add HAMMER"
  "user key sysop --remove HAMMER"
)
runs=0
failed_commands=0
while kill -0 "$load_pid" 2>/dev/null; do
  c=${commands[$((runs % ${#commands[@]}))]}
  # shellcheck disable=SC2086
  "$quindora" $c --data "$data" >/dev/null 2>>"$work/commands.err" || failed_commands=$((failed_commands + 1))
  runs=$((runs + 1))
  sleep "$pause"
done
load_status=0
wait "$load_pid" || load_status=$?
placed=$(sed -n 's/^orders placed \([0-9]*\).*/\1/p' "$work/load.out")
acknowledged=$((acknowledged + ${placed:-0}))

kill -TERM "$server_pid"
wait "$server_pid" || { echo "the clean stop failed" >&2; exit 1; }
echo "commands run $runs ($failed_commands failed), orders acknowledged ${placed:-0}," \
  "load generator exit $load_status"
status=0
if ((load_status != 0)); then
  echo "a shopper met an error:" >&2
  tail -5 "$work/load.out" >&2
  status=1
fi
"$audit" "$data" lgowner "$acknowledged" || status=1
if ((status == 0)); then rm -rf "$work"; else echo "kept: $work"; fi
exit $status
