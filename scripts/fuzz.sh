#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ZV_FUZZ=ON, in build-fuzz)
# and runs each for FUZZ_SECONDS (60) from its seed corpus in fuzz/corpus.
# New inputs go to build-fuzz/fuzz-corpus/<target>, crashing inputs to
# build-fuzz/fuzz-artifacts/<target>; the seeds in the tree are only read.
# FUZZ_TARGETS="probe convert" runs some of them. Fails when any target found
# a crash, a sanitizer report or a hang.
#
# A round toward a count of inputs: FUZZ_RUNS=N stops each target after N
# inputs (or FUZZ_SECONDS, whichever comes first) and adds a row per target
# to fuzz/rounds.md (FUZZ_ROUNDS_FILE), so that rounds add up. The targets
# run at the lowest priority (FUZZ_NICE, 19): the machine is shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_FUZZ:-build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${JOBS:-$(nproc)}"
runs="${FUZZ_RUNS:-}"
rounds_file="${FUZZ_ROUNDS_FILE:-fuzz/rounds.md}"
niceness="${FUZZ_NICE:-19}"
# libFuzzer's time-out is wall time: at the lowest priority on a busy machine
# an input that needs half a second of the processor can wait 15 s for it,
# so a hang is an input that ran a minute (FUZZ_TIMEOUT).
timeout="${FUZZ_TIMEOUT:-60}"
targets=(${FUZZ_TARGETS:-ext_options set_option preset settings probe convert timing})

bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON >/dev/null
nice -n "$niceness" cmake --build "$build" -j "$jobs" --target fuzzers

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The option text targets share a dictionary of the option language.
dict_for() {
  case "$1" in
    ext_options | set_option | preset) echo "-dict=fuzz/options.dict" ;;
  esac
}

# The longest input worth trying: the timing target reads a choice byte and
# eight edits of six bytes; option texts and settings files say all they can
# in a few KiB; media inputs are as long as the longest seed (libFuzzer's own
# default).
max_len_for() {
  case "$1" in
    timing) echo "-max_len=49" ;;
    ext_options | set_option | preset | settings) echo "-max_len=2048" ;;
  esac
}

# QSettings keeps what it read of each file, so what one input allocates
# depends on the one before and nearly every input looks like a leak to
# libFuzzer's check after each input, which then scans the whole heap (two
# thirds of the target's time). The leak check at the end of the process
# still runs.
flags_for() {
  case "$1" in
    settings) echo "-detect_leaks=0" ;;
  esac
}

record_round() {
  local target=$1 inputs=$2 rate=$3 findings=$4 seconds=$5 cpu=$6
  if [ ! -f "$rounds_file" ]; then
    printf '%s\n' "# Fuzzing rounds" "" \
      "One row per target and round; a target's inputs add up over its rounds. A round:" \
      "\`make fuzz FUZZ_RUNS=1000000 FUZZ_SECONDS=600 FUZZ_TARGETS=\"probe convert\"\` (each target stops at whichever" \
      "limit it reaches first; new inputs are kept in build-fuzz/fuzz-corpus, so the next round goes on from them)." \
      "exec/s is over the wall time at the lowest priority, so it says as much about the machine's load as about" \
      "the target; the processor seconds per input do not." "" \
      "| date (UTC) | target | inputs | exec/s | wall s | CPU s | CPU ms/input | findings |" \
      "|---|---|---|---|---|---|---|---|" >"$rounds_file"
  fi
  local per_input="?"
  if [[ "$inputs" =~ ^[0-9]+$ ]] && [ "$inputs" -gt 0 ]; then
    per_input=$(awk -v c="$cpu" -v n="$inputs" 'BEGIN { printf "%.2f", c * 1000 / n }')
  fi
  printf '| %s | fuzz_%s | %s | %s | %s | %s | %s | %s |\n' "$(date -u '+%Y-%m-%d %H:%M')" "$target" "$inputs" "$rate" \
    "$seconds" "$cpu" "$per_input" "$findings" >>"$rounds_file"
}

summary=()
failed=()
for t in "${targets[@]}"; do
  work="$build/fuzz-corpus/$t"
  artifacts="$build/fuzz-artifacts/$t"
  log="$build/fuzz-logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  echo "== fuzz_$t for ${seconds}s"
  set +e
  started=$(date +%s)
  cpu_file="$build/fuzz-logs/$t.cpu"
  TIMEFORMAT="%U %S"
  { time nice -n "$niceness" "$build/bin/fuzz_$t" -max_total_time="$seconds" ${runs:+-runs="$runs"} \
    -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" $(dict_for "$t") \
    $(max_len_for "$t") $(flags_for "$t") "$work" "fuzz/corpus/$t" >"$log" 2>&1; } 2>"$cpu_file"
  status=$?
  set -e
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ -n "$runs" ]; then
    findings="none"
    if [ "$status" -ne 0 ]; then
      findings="exit $status: $(grep -m1 -oE "(ERROR: [A-Za-z]+: [a-z-]+|runtime error|fuzz: .{0,60}|Timeout|out-of-memory)" "$log" || echo "see log")"
    fi
    cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$cpu_file" 2>/dev/null || echo "?")
    record_round "$t" "${executed:-?}" "${rate:-?}" "$findings" "$(($(date +%s) - started))" "$cpu"
  fi
  runs_done=$executed
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    summary+=("fuzz_$t: ${runs_done:-?} inputs, FAILED (exit $status; see $log and $artifacts)")
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error|fuzz: )" "$log" | head -5 || true
  else
    summary+=("fuzz_$t: ${runs_done:-?} inputs at ${rate:-?}/s, no crash")
  fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzzing found problems in: ${failed[*]}"
  exit 1
fi
