#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, all at once, starting from the
# committed corpus and the format's dictionary, and fails on any finding (a
# crash, a sanitizer report, a broken property, a leak, a timeout or running
# out of memory). New inputs go into the run's own folder, never into
# fuzz/corpus/; findings are kept in <output>/<target>/findings/.
#
# Usage: fuzz/run.sh [seconds per target, default 60] [build dir, default
# build/fuzz] [output dir, default <build dir>/fuzz_runs]
# Build first: cmake --preset fuzz && cmake --build --preset fuzz
#
# The output folder is the script's own: it makes and marks it on the first
# run and on a later one removes only the target folders it made there. A
# folder that it did not make is refused, and so is a build without targets,
# before anything is made or removed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build/fuzz}
output=${3:-$build/fuzz_runs}
targets=(trx_name read)
# A value line is cut at the line limit anyway; a description gets room for
# lines that come in several pieces and for many blocks.
declare -A max_len=([trx_name]=600 [read]=8192)
marker=.dorvex_fuzz_runs

for target in "${targets[@]}"; do
    if [[ ! -x $build/bin/fuzz_$target ]]; then
        echo "fuzz/run.sh: $build/bin/fuzz_$target is missing;" \
            "build first: cmake --preset fuzz && cmake --build --preset fuzz" >&2
        exit 1
    fi
done

if [[ -e $output || -L $output ]]; then
    if [[ ! -d $output || ! -f $output/$marker ]]; then
        echo "fuzz/run.sh: $output is not a folder that this script made;" \
            "name a new one" >&2
        exit 1
    fi
    for target in "${targets[@]}"; do
        rm -rf "${output:?}/$target"
    done
else
    mkdir -p "$output"
    : >"$output/$marker"
fi

# Absolute paths: the reading target works in a scratch directory.
output=$(cd "$output" && pwd)
source_dir=$(pwd)
# The reading target writes a description and a menu each run: in memory
# where the machine has a tmpfs for it, about four times as fast as a disk.
# A target stopped by a finding leaves its scratch directory behind, so
# they all go in one of the script's own, removed at the end.
scratch_root=$output
if [[ -d /dev/shm && -w /dev/shm ]]; then
    scratch_root=/dev/shm
fi
scratch=$(mktemp -d "$scratch_root/dorvex_fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
pids=()
for target in "${targets[@]}"; do
    dir=$output/$target
    mkdir -p "$dir/corpus" "$dir/findings"
    TMPDIR=$scratch "$build/bin/fuzz_$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${max_len[$target]}" -dict="$source_dir/fuzz/dorvex.dict" \
        -print_final_stats=1 -artifact_prefix="$dir/findings/" \
        "$dir/corpus" "$source_dir/fuzz/corpus/$target" >"$dir/log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    dir=$output/$target
    if wait "${pids[$i]}"; then
        result=clean
    else
        result=FAILED
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
    echo "fuzz_$target: $result, ${runs:-?} runs in ${seconds} s, ${speed:-?} runs/s"
    if [[ $result == FAILED ]]; then
        tail -n 60 "$dir/log"
        ls -l "$dir/findings"
    fi
done
exit "$status"
