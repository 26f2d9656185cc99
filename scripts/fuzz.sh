#!/usr/bin/env bash
# Runs each libFuzzer target of BUILD_FOLDER for SECONDS on its kept corpus
# (read only: what the engine finds goes to a scratch folder). Every target
# runs its whole time even when one before it failed; the run then names
# each failed target and fails, leaving its crashing input and log in the
# scratch folder. SECONDS 0 runs every kept input once and mutates nothing.
#
#   scripts/fuzz.sh BUILD_FOLDER SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quindora-fuzz.XXXXXX")
# The malls the targets build go to a folder of this run (in memory when
# it can), removed at the end: an aborted input cannot remove its own.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then
  malls=$(mktemp -d /dev/shm/quindora-fuzz-malls.XXXXXX)
else
  malls=$(mktemp -d "$scratch/malls.XXXXXX")
fi
trap 'rm -rf "$malls"' EXIT
export TMPDIR=$malls
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ "$seconds" -gt 0 ]; then
  how=(-max_total_time="$seconds")
else
  how=(-runs=0)
fi
run() {
  local target=$1
  shift
  mkdir -p "$scratch/$target"
  echo "fuzzing $target ($([ "$seconds" -gt 0 ] && echo "${seconds}s" || echo "kept inputs once"))"
  local status=0
  # Leaks are not looked for (ASAN_OPTIONS): without -detect_leaks=0 the
  # engine still runs again every input whose allocations did not balance.
  "$build/fuzz_$target" "${how[@]}" -timeout=60 -rss_limit_mb=4096 -detect_leaks=0 \
    -artifact_prefix="$scratch/$target/" -print_final_stats=1 "$scratch/$target" "$@" \
    >"$scratch/$target.log" 2>&1 || status=$?
  tail -n 12 "$scratch/$target.log"
  if [ "$status" -ne 0 ]; then
    failed+=("$target (exit $status; log $scratch/$target.log)")
  fi
}
failed=()
# A walk sets tens of thousands of features; the engine's search for the
# rarest among them took a third of each input until features seen more
# than 16 times count as common. A walk to a fault is tens of lines: from a
# small corpus the engine's slow growth of input lengths kept walks to a
# few lines for most of a 10-minute run (-len_control=0 lifts it).
run module_input tests/fuzz/corpus/module_input -max_len=70000 -entropic_feature_frequency_threshold=16 \
  -dict=tests/fuzz/module_input.dict -len_control=0
mkdir -p "$scratch/message_file" && cp share/kovord.mcv "$scratch/message_file/"
run message_file tests/fuzz/corpus/message_file
run telnet_mall tests/fuzz/corpus/telnet_mall -max_len=20000
run telnet_session
run web_listener tests/fuzz/corpus/web_listener -max_len=40000
run ssh_link tests/fuzz/corpus/ssh_link -max_len=4000
if [ "${#failed[@]}" -gt 0 ]; then
  echo "failed:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
rm -rf "$scratch"
