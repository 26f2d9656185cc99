#!/usr/bin/env bash
# Sysop commands beside a serving host: shoppers order under the load
# generator while the command line reads and writes the same folder, every
# kind of command in a loop of its own at RATE runs a second. Afterwards
# every acknowledged order must be filed whole (the order audit), no
# shopper may have been refused, no command may have failed, and the
# database's integrity check must pass.
#
#   bench/sysop_hammer.sh [SECONDS] [SHOPPERS] [BUILD_FOLDER] [RATE]
# RATE is the runs a second of each kind of command (default 10); 0 runs
# none, for the shoppers' figures without the commands. KINDS="0 4" runs
# only those kinds of the list below. It prints the
# commands run a second, each kind's and in all, and the orders a second.
set -euo pipefail

seconds=${1:-60}
shoppers=${2:-50}
build=${3:-build}
rate=${4:-10}
quindora="$build/quindora"
source "$(dirname "${BASH_SOURCE[0]}")/serve.sh"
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

if ! serve_folder "$data" "$work/serve.out" "$work/serve.err"; then
  echo "the server did not start" >&2
  cat "$work/serve.err" >&2
  exit 1
fi

"$load" --port "$port" --password "$password" --shoppers "$shoppers" --seconds "$seconds" \
  --ramp 1 >"$work/load.out" 2>&1 &
load_pid=$!

# Every kind of command. A kind of several steps runs them in turn in one
# run (an account added is deleted again, a key granted is taken back), on
# names of the run's own, so that runs under way at once never meet.
kinds=(
  "user list"
  "who"
  "mail list lgowner"
  "mail show lgowner 1"
  "orders list --shop lgowner"
  "orders export --shop lgowner --format csv"
  "broadcast hammer"
  "user key sysop --add HAMMER@N|user key sysop --remove HAMMER@N"
  "user passwd sysop --password-stdin"
  "user add hammer@N --name Hammer --password-stdin|user delete hammer@N"
)

# One run of kind K, number N: each step's exit status appended to
# $work/runs.K, one line a command.
run_kind() {
  local k=$1 n=$2 steps step
  IFS='|' read -r -a steps <<<"${kinds[$k]}"
  for step in "${steps[@]}"; do
    step=${step//@N/$n}
    # Only the commands that ask for a password are given one.
    local input=/dev/null
    [[ $step == *--password-stdin* ]] && input=$work/password
    # shellcheck disable=SC2086
    if "$quindora" $step --data "$data" <"$input" >/dev/null 2>>"$work/commands.err"; then
      echo 0 >>"$work/runs.$k"
    else
      echo "exit $? from: $step" >>"$work/commands.err"
      echo 1 >>"$work/runs.$k"
      return
    fi
  done
}

# Kind K started RATE times a second until the shoppers are done, each run
# on its own whether or not the one before has ended, but no more than a
# second's runs under way at once: a machine that cannot keep up shows a
# lower rate rather than a growing heap of commands. Then waits for them and
# writes the time taken to $work/took.K.
hammer() {
  local k=$1 n=0 start pause
  local most=$(((${rate%.*} > 1) ? ${rate%.*} : 1))
  start=$EPOCHREALTIME
  while kill -0 "$load_pid" 2>/dev/null; do
    while (($(jobs -rp | wc -l) >= most)); do wait -n || true; done
    run_kind "$k" "$n" &
    n=$((n + 1))
    pause=$(awk -v r="$n" -v rate="$rate" -v s="$start" -v t="$EPOCHREALTIME" \
      'BEGIN { p = s + r / rate - t; if (p > 0) printf "%.3f", p; else print 0 }')
    sleep "$pause"
  done
  wait
  awk -v s="$start" -v t="$EPOCHREALTIME" 'BEGIN { print t - s }' >"$work/took.$k"
}

printf 'hammer-pass\n' >"$work/password"
pids=()
if [[ $rate != 0 ]]; then
  # KINDS (numbers in the list above, from 0) keeps only those kinds.
  for k in ${KINDS:-${!kinds[@]}}; do
    hammer "$k" &
    pids+=($!)
  done
fi
load_status=0
wait "$load_pid" || load_status=$?
for p in "${pids[@]}"; do wait "$p"; done
placed=$(sed -n 's/^orders placed \([0-9]*\).*/\1/p' "$work/load.out")
per_second=$(sed -n 's/^orders placed .*: \([0-9.]*\) orders per second.*/\1/p' "$work/load.out")
acknowledged=$((acknowledged + ${placed:-0}))

kill -TERM "$server_pid"
wait "$server_pid" || { echo "the clean stop failed" >&2; exit 1; }

status=0
all_runs=0
all_failed=0
all_rate=0
for k in "${!kinds[@]}"; do
  [[ -f $work/took.$k ]] || continue
  took=$(cat "$work/took.$k")
  runs=$(wc -l <"$work/runs.$k" 2>/dev/null || echo 0)
  failed=$(grep -c 1 "$work/runs.$k" 2>/dev/null || true)
  all_runs=$((all_runs + runs))
  all_failed=$((all_failed + failed))
  each=$(awk -v r="$runs" -v t="$took" 'BEGIN { printf "%.1f", (t > 0 ? r / t : 0) }')
  all_rate=$(awk -v a="$all_rate" -v e="$each" 'BEGIN { print a + e }')
  printf '  %-70s %5d commands %3d failed %6s a second\n' "${kinds[$k]}" "$runs" "$failed" "$each"
done
echo "commands run $all_runs ($all_failed failed), $all_rate a second in all;" \
  "orders acknowledged ${placed:-0}, ${per_second:-0} a second; load generator exit $load_status"
grep -h "shoppers that left" "$work/load.out" || true
if ((all_failed != 0)); then
  echo "a command failed:" >&2
  sort "$work/commands.err" | uniq -c | sort -rn | head -5 >&2
  status=1
fi
if ((load_status != 0)); then
  echo "a shopper met an error:" >&2
  tail -5 "$work/load.out" >&2
  status=1
fi
# A sanitizer reports there.
if [[ -s $work/serve.err ]]; then
  echo "the server's error output:" >&2
  head -20 "$work/serve.err" >&2
  status=1
fi
"$audit" "$data" lgowner "$acknowledged" || status=1
if ((status == 0)); then rm -rf "$work"; else echo "kept: $work"; fi
exit $status
