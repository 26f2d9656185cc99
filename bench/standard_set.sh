#!/usr/bin/env bash
# The standard load set, one table: closed loop with 500 shoppers (with the
# server's syncs counted by strace), 1,000 thinking shoppers on a server
# pinned to two cores, and the store's walk against bare SQLite.
#
#   bench/standard_set.sh [BUILD_FOLDER] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
load="$build/bench_load_generator"
work=$(mktemp -d "${TMPDIR:-/tmp}/quindora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The server runs through a wrapper, so that strace or taskset wrap only it.
wrap() {
  cat >"$work/serve.sh" <<WRAP
#!/usr/bin/env bash
if [[ \$1 == serve ]]; then exec $1 "$(realpath "$build/quindora")" "\$@"; fi
exec "$(realpath "$build/quindora")" "\$@"
WRAP
  chmod +x "$work/serve.sh"
}
field() { sed -n "$2" "$1" | head -1; }
row() { printf '| %-44s | %12s | %10s | %10s | %10s |\n' "$@"; }
row "run" "orders/s" "lines/s" "median" "p99"
row "---" "---" "---" "---" "---"
wrap "strace -f --seccomp-bpf -c -e trace=fsync,fdatasync -o $work/strace.txt"
"$load" --shoppers 500 --seconds "$seconds" --binary "$work/serve.sh" >"$work/closed.out" 2>&1 || true
orders=$(field "$work/closed.out" 's/^orders placed \([0-9]*\) .*/\1/p')
syncs=$(awk '$NF ~ /^(fsync|fdatasync)$/ {n += $4} END {print n + 0}' "$work/strace.txt")
row "closed loop, 500 shoppers" \
  "$(field "$work/closed.out" 's/.*: \([0-9.]*\) orders per second.*/\1/p')" \
  "$(field "$work/closed.out" 's/.*, \([0-9.]*\) lines per second/\1/p')" \
  "$(field "$work/closed.out" 's/^  every line .*median *\([0-9.]* ms\).*/\1/p')" \
  "$(field "$work/closed.out" 's/^  every line .*p99 *\([0-9.]* ms\).*/\1/p')"
echo "syncs per order (whole server run, seeding included): $syncs / $orders"
wrap "taskset -c 0,1"
"$load" --shoppers 1000 --seconds "$seconds" --think-ms 1000 --ramp 5 --binary "$work/serve.sh" \
  >"$work/think.out" 2>&1 || true
row "1,000 shoppers, think 1000 ms, 2 cores (*)" \
  "$(field "$work/think.out" 's/.*: \([0-9.]*\) orders per second.*/\1/p')" \
  "$(field "$work/think.out" 's/.*, \([0-9.]*\) lines per second/\1/p')" \
  "$(field "$work/think.out" 's/^  other lines from then .*median *\([0-9.]* ms\).*/\1/p')" \
  "$(field "$work/think.out" 's/^  other lines from then .*p99 *\([0-9.]* ms\).*/\1/p')"
if [[ -x $build/bench_store_bench ]]; then
  "$build/bench_store_bench" --benchmark_filter='Step' 2>/dev/null | grep -E '^(BM_|[A-Za-z])' || true
fi
echo "(*) median and p99 of the lines other than log-in and placing, once every shopper is in"
