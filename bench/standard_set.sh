#!/usr/bin/env bash
# The standard load set, one table: a closed loop of 500 shoppers and 1,000
# thinking shoppers on a server pinned to two cores. Every figure is taken
# once every shopper has logged in (the log-in storm is a run of its own),
# the server's syncs counted over that same stretch; beside them, the
# serial commit rate of bare SQLite (WAL, synchronous=FULL) on the same
# disk, taken just before each run.
#
#   bench/standard_set.sh [BUILD_FOLDER] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}  # long enough for the log-in storm to end well before
load="$build/bench_load_generator"
quindora=$(realpath "$build/quindora")
# The syncs are counted by perf's system-call trace points where they can be
# read (they cost the server nothing), else by strace (which slows it).
use_perf=0
if perf stat -e syscalls:sys_enter_fsync true >/dev/null 2>&1; then
  use_perf=1
else
  command -v strace >/dev/null || { echo "needs perf or strace" >&2; exit 2; }
fi
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 program" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quindora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Commits per second of bare SQLite, one row per transaction, on the disk
# the runs use.
serial_commits() {
  local db="$work/serial.db" n=400
  rm -f "$db" "$db-wal" "$db-shm"
  {
    echo "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t (x INTEGER);"
    for ((i = 0; i < n; ++i)); do echo "INSERT INTO t VALUES ($i);"; done
  } >"$work/serial.sql"
  local t0 t1
  t0=$(date +%s%N)
  sqlite3 "$db" <"$work/serial.sql" >/dev/null
  t1=$(date +%s%N)
  awk -v n="$n" -v ns="$((t1 - t0))" 'BEGIN { printf "%.0f", n / (ns / 1e9) }'
}

# One run: SHOPPERS THINK_MS PIN (a taskset core list, or "-"). The server
# runs through a wrapper that leaves its process id behind, so that strace
# can join it once every shopper is in and leave when the run ends.
run() {
  local shoppers=$1 think=$2 pin=$3 out="$work/run-$1-$2.out"
  local trace="$work/syncs-$1-$2.txt" pidfile="$work/server.pid"
  rm -f "$pidfile" "$trace"
  cat >"$work/serve.sh" <<WRAP
#!/usr/bin/env bash
if [[ \$1 == serve ]]; then
  echo \$\$ >"$pidfile"
  if [[ "$pin" != - ]]; then exec taskset -c "$pin" "$quindora" "\$@"; fi
fi
exec "$quindora" "\$@"
WRAP
  chmod +x "$work/serve.sh"
  local serial
  serial=$(serial_commits)
  local ramp=0
  ((think > 0)) && ramp=5
  "$load" --shoppers "$shoppers" --seconds "$seconds" --think-ms "$think" --ramp "$ramp" \
    --binary "$work/serve.sh" >"$out" 2>&1 &
  local gen=$!
  # strace joins once the generator says every shopper is in, and stays
  # until the generator prints its figures.
  local tracer=""
  while kill -0 "$gen" 2>/dev/null; do
    if [[ -z $tracer ]] && grep -q '^every shopper has logged in' "$out"; then
      if ((use_perf)); then
        perf stat -x, -e syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync -o "$trace" \
          -p "$(cat "$pidfile")" >/dev/null 2>&1 &
      else
        strace -f -c -e trace=fsync,fdatasync -o "$trace" -p "$(cat "$pidfile")" \
          >/dev/null 2>&1 &
      fi
      tracer=$!
    fi
    if [[ -n $tracer ]] && grep -q '^once every shopper had logged in' "$out"; then break; fi
    sleep 0.2
  done
  [[ -n $tracer ]] && kill -INT "$tracer" 2>/dev/null && wait "$tracer" 2>/dev/null || true
  wait "$gen" || true
  local steady orders secs lines median p99 syncs
  steady=$(sed -n 's/^once every shopper had logged in: \([0-9]*\) orders in \([0-9.]*\) s.*/\1 \2/p' "$out")
  if [[ -z $steady ]]; then
    row "$shoppers" "$think" "-" "-" "-" "-" "-" "$serial"
    echo "  (every shopper was not in before the run's end; its last lines:)"
    tail -5 "$out" | sed 's/^/    /'
    return
  fi
  read -r orders secs <<<"$steady"
  lines=$(sed -n 's/^  other lines from then *\([0-9]*\) lines.*/\1/p' "$out")
  median=$(sed -n 's/^  other lines from then .*median *\([0-9.]* ms\).*/\1/p' "$out")
  p99=$(sed -n 's/^  other lines from then .*p99 *\([0-9.]* ms\).*/\1/p' "$out")
  if ((use_perf)); then
    syncs=$(awk -F, '$3 ~ /sys_enter_f(data)?sync/ {n += $1} END {print n + 0}' "$trace" 2>/dev/null || echo 0)
  else
    syncs=$(awk '$NF ~ /^(fsync|fdatasync)$/ {n += $4} END {print n + 0}' "$trace" 2>/dev/null || echo 0)
  fi
  row "$shoppers" "$think" \
    "$(awk -v o="$orders" -v s="$secs" 'BEGIN { printf "%.0f", o / s }')" \
    "$(awk -v l="$lines" -v s="$secs" 'BEGIN { printf "%.0f", l / s }')" \
    "$median" "$p99" \
    "$(awk -v n="$syncs" -v o="$orders" 'BEGIN { printf "%.2f", o > 0 ? n / o : 0 }')" "$serial"
}

row() { printf '| %8s | %8s | %9s | %9s | %10s | %10s | %11s | %14s |\n' "$@"; }
row "shoppers" "think ms" "orders/s" "lines/s" "median" "p99" "syncs/order" "serial SQLite/s"
row "---" "---" "---" "---" "---" "---" "---" "---"
run 500 0 -
run 1000 1000 0,1
echo "orders/s, lines/s, median and p99 (line sent to prompt, log-in and placing apart) once every"
echo "shopper is in; syncs are the server's fsync and fdatasync calls over that stretch"
if [[ -x $build/bench_store_bench ]]; then
  "$build/bench_store_bench" --benchmark_filter='Step' 2>/dev/null | grep -E '^BM_' || true
fi
