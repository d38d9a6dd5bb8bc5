#!/usr/bin/env bash
# Runs the fuzz targets for a bounded time each, one after another, at low priority.
# Usage: tools/fuzz.sh [seconds] [build-dir] [target...]
#   seconds    per target; default 15 (the short pass ctest runs)
#   build-dir  default build
#   target     e.g. accountreply; default every target built
# A target reads its committed seeds (tests/fuzz/corpus/<name>, never written) and grows a
# working corpus in the build folder, kept from run to run. A failing input is left as
# <build>/tests/fuzz/<name>-crash-... (or -leak-, -timeout-); it goes into the seeds with its
# fix, so that every later run replays it. Prints runs, executions per second, coverage
# (edges, features) and corpus size per target; exits non-zero when a target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
build=$(cd "${2:-$root/build}" && pwd)
shift $(($# < 2 ? $# : 2))
dir=$build/tests/fuzz
if [ $# -eq 0 ]; then
    set -- $(cd "$dir" && ls -- *_fuzzer | sed 's/_fuzzer$//')
fi
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export QT_QPA_PLATFORM=offscreen

status=0
printf '%-14s %10s %8s %6s %7s %7s  %s\n' target runs exec/s cov ft corpus result
for name in "$@"; do
    work=$dir/corpus-$name
    log=$dir/$name.log
    mkdir -p "$work"
    dict=()
    if [ -f "$root/tests/fuzz/$name.dict" ]; then
        dict=(-dict="$root/tests/fuzz/$name.dict")
    fi
    result=ok
    if ! nice -n 10 "$dir/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$dir/$name-" "${dict[@]}" "$work" "$root/tests/fuzz/corpus/$name" \
        >"$log" 2>&1; then
        result="FAILED, see $log"
        status=1
    fi
    final() { sed -n "s/^stat::$1: *//p" "$log"; }
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
    field() { sed -n "s/.* $1: \([^ ]*\).*/\1/p" <<<"$last"; }
    printf '%-14s %10s %8s %6s %7s %7s  %s\n' "$name" "$(final number_of_executed_units)" \
        "$(final average_exec_per_sec)" "$(field cov)" "$(field ft)" "$(field corp)" "$result"
    if [ "$status" -ne 0 ] && [ $# -eq 1 ]; then
        tail -n 60 "$log"
    fi
done
exit $status
