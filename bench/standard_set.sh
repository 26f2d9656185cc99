#!/usr/bin/env bash
# The standard load set, one table:
#   - a closed loop of 500 shoppers on every core;
#   - 1,000 shoppers thinking 1 s (±50%) before each line, the server pinned
#     to two cores, once every one of them is in;
#   - the same 1,000 while 500 more connect at once and log in.
# The last two rows come from one run. Each figure is taken over its own
# stretch (the first log-ins are left out), the server's syncs counted over
# that same stretch; beside them, the serial commit rate of bare SQLite
# (WAL, synchronous=FULL) on the same disk, taken just before each run.
# The load generator runs on other cores than a pinned server, so that the
# two do not take turns on the same ones.
#
#   bench/standard_set.sh [BUILD_FOLDER] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}  # of shopping once every shopper is in, per stretch
load=$(realpath "$build/bench_load_generator")
quindora=$(realpath "$build/quindora")
server_cores=0,1
cores=$(nproc)
if ((cores >= 4)); then
  generator_cores=2-$((cores - 1))
else
  generator_cores=-  # too few to keep them apart
  echo "note: $cores cores; the load generator shares the server's" >&2
fi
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
server=""
cleanup() {
  if [[ -n $server ]]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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

# The command that puts a program on CORES ("-": anywhere), so that $! of
# a program started with it in the background is the program's own id.
on_cores() {  # CORES
  if [[ $1 == - ]]; then on=(env); else on=(taskset -c "$1"); fi
}

# One folder seeded for every run: the accounts of the largest, the mall.
echo "seeding 1,500 accounts and the mall..." >&2
"$load" --shoppers 1000 --storm 500 --data "$work/seed" --seed-only >"$work/seed.out" 2>&1 ||
  { cat "$work/seed.out" >&2; exit 1; }
password=$(sed -n "s/^the accounts' password: //p" "$work/seed.out")

# Counts the server's syncs from the first marker line in the generator's
# output to the second one, into FILE.
count_syncs() {  # OUT FROM TO FILE
  local out=$1 from=$2 to=$3 file=$4 tracer=""
  while kill -0 "$gen" 2>/dev/null; do
    if [[ -z $tracer ]] && grep -q "$from" "$out" 2>/dev/null; then
      if ((use_perf)); then
        perf stat -x, -e syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync -o "$file" \
          -p "$server" >/dev/null 2>&1 &
      else
        strace -f -c -e trace=fsync,fdatasync -o "$file" -p "$server" >/dev/null 2>&1 &
      fi
      tracer=$!
    fi
    if [[ -n $tracer ]] && grep -q "$to" "$out" 2>/dev/null; then break; fi
    sleep 0.2
  done
  if [[ -n $tracer ]]; then
    kill -INT "$tracer" 2>/dev/null || true
    wait "$tracer" 2>/dev/null || true
  fi
}
syncs_in() {
  if ((use_perf)); then
    awk -F, '$3 ~ /sys_enter_f(data)?sync/ {n += $1} END {print n + 0}' "$1" 2>/dev/null || echo 0
  else
    awk '$NF ~ /^(fsync|fdatasync)$/ {n += $4} END {print n + 0}' "$1" 2>/dev/null || echo 0
  fi
}

# Starts the server on a copy of the seeded folder, on CORES.
start_server() {  # NAME CORES
  local data="$work/data-$1"
  rm -rf "$data"
  cp -a "$work/seed" "$data"
  on_cores "$2"
  "${on[@]}" "$quindora" serve --data "$data" --port 0 --ssh-port 0 --web-port 0 \
    >"$work/serve-$1.out" 2>&1 &
  server=$!
  local i
  for ((i = 0; i < 200; ++i)); do
    grep -q '(telnet)' "$work/serve-$1.out" && break
    sleep 0.1
  done
  port=$(sed -n 's/^listening on .*:\([0-9]*\) (telnet)$/\1/p' "$work/serve-$1.out")
  [[ -n $port ]] || { cat "$work/serve-$1.out" >&2; exit 1; }
}
stop_server() {
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}

# A row from a stretch the generator printed: the line that names the
# stretch ("N orders in S s"), then the line of its timed lines.
row_of() {  # LABEL SHOPPERS THINK OUT STRETCH LINES SYNCFILE SERIAL
  local label=$1 shoppers=$2 think=$3 out=$4 stretch=$5 lines_label=$6 syncs=$7 serial=$8
  local head lines orders secs count median p99
  head=$(grep -m1 "^$stretch" "$out" || true)
  lines=$(grep -m1 "^  $lines_label " "$out" || true)
  if [[ -z $head || -z $lines ]]; then
    row "$label" "$shoppers" "$think" "-" "-" "-" "-" "-" "$serial"
    echo "  (the stretch was not reached; the run's last lines:)"
    tail -5 "$out" | sed 's/^/    /'
    return
  fi
  orders=$(sed -n 's/.*: \([0-9]*\) orders in \([0-9.]*\) s.*/\1/p' <<<"$head")
  secs=$(sed -n 's/.*: \([0-9]*\) orders in \([0-9.]*\) s.*/\2/p' <<<"$head")
  count=$(sed -n 's/.* \([0-9]*\) lines  median.*/\1/p' <<<"$lines")
  median=$(sed -n 's/.*median *\([0-9.]* ms\).*/\1/p' <<<"$lines")
  p99=$(sed -n 's/.*p99 *\([0-9.]* ms\).*/\1/p' <<<"$lines")
  local n
  n=$(syncs_in "$syncs")
  row "$label" "$shoppers" "$think" \
    "$(awk -v o="$orders" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? o / s : 0) }')" \
    "$(awk -v l="$count" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? l / s : 0) }')" \
    "$median" "$p99" \
    "$(awk -v n="$n" -v o="$orders" 'BEGIN { printf "%.2f", (o > 0 ? n / o : 0) }')" "$serial"
}

row() { printf '| %-28s | %9s | %8s | %8s | %8s | %9s | %10s | %11s | %8s |\n' "$@"; }
row "run" "shoppers" "think ms" "orders/s" "lines/s" "median" "p99" "syncs/order" "SQLite/s"
row "---" "---" "---" "---" "---" "---" "---" "---" "---"

# The closed loop, on every core, from the last log-in to the end (its
# log-ins take a while on a busy machine).
serial=$(serial_commits)
start_server closed -
out="$work/closed.out"
"$load" --port "$port" --password "$password" --shoppers 500 --seconds "$((seconds + 30))" \
  >"$out" 2>&1 &
gen=$!
count_syncs "$out" '^every shopper has logged in' '^once every shopper had logged in' \
  "$work/syncs-closed"
wait "$gen" || true
stop_server
row_of "closed loop" 500 0 "$out" "once every shopper had logged in" "other lines from then" \
  "$work/syncs-closed" "$serial"

# Thinking shoppers on two cores, then the storm, in one run: each stretch
# lasts SECONDS, the storm as long as its log-ins take.
serial=$(serial_commits)
start_server think "$server_cores"
out="$work/think.out"
on_cores "$generator_cores"
"${on[@]}" "$load" --port "$port" --password "$password" --shoppers 1000 \
  --think-ms 1000 --ramp 5 --storm 500 --storm-after "$seconds" --seconds 1 >"$out" 2>&1 &
gen=$!
count_syncs "$out" '^every shopper has logged in' '^500 more shoppers connect' \
  "$work/syncs-think"
count_syncs "$out" '^500 more shoppers connect' "^the storm's shoppers have logged in" \
  "$work/syncs-storm"
wait "$gen" || true
stop_server
row_of "1000 thinking, 2 cores" 1000 1000 "$out" "before the storm" "other lines then" \
  "$work/syncs-think" "$serial"
row_of "  while 500 more log in" "1000+500" 1000 "$out" "while 500 more logged in" \
  "first shoppers' lines" "$work/syncs-storm" "$serial"

echo "orders/s, lines/s, median and p99 (line sent to prompt, log-in and placing apart) over"
echo "each stretch: from the last log-in for the closed loop; for the thinking shoppers, from"
echo "the last of them in to the storm, then the same shoppers' lines while the storm's log in."
echo "syncs are the server's fsync and fdatasync calls over that stretch; the server runs on"
if [[ $generator_cores == - ]]; then where="any core"; else where="cores $generator_cores"; fi
echo "cores $server_cores for the thinking shoppers, the load generator on $where."
if [[ -x $build/bench_store_bench ]]; then
  "$build/bench_store_bench" --benchmark_filter='Step' 2>/dev/null | grep -E '^BM_' || true
fi
