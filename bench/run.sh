#!/usr/bin/env bash
# The port-info utility against the floor of its job, in one table, for the
# build that ships (the release preset's flags: full RELRO and the
# compiler's hardening) and, in the first part, beside a plain Release build:
#   1. one ordinary run: instructions (callgrind) and median wall time, in
#      the caller's environment and under env -i, beside a minimal C
#      program doing the same I/O; wall times in alternating pairs;
#   2. reading a 256 MiB description to its end, from the page cache,
#      beside an fgets loop, wc -l and an awk program;
#   3. many labels: time and peak memory for 10k, 100k and 1M labels.
# Timings are medians of repeated runs; run on a quiet machine.
# Usage: bench/run.sh [bytes of the long description, default 256 MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
src_dir=$PWD
read_bytes=${1:-268435456}

for tool in cmake ninja cc valgrind hyperfine awk wc /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench: $tool is missing (Debian: apt-get install cmake" \
            "ninja-build gcc valgrind hyperfine time)" >&2
        exit 1
    fi
done

# Each build is installed into a prefix of its own, and measured there.
build_dir=$src_dir/build/bench
install_build() {
    local name=$1
    shift
    cmake "$@" >/dev/null
    cmake --build "$build_dir/$name" >/dev/null
    rm -rf "$build_dir/$name/prefix"
    cmake --install "$build_dir/$name" --prefix "$build_dir/$name/prefix" \
        >/dev/null
}
install_build shipped --preset release -B "$build_dir/shipped"
install_build plain -S . -B "$build_dir/plain" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
program=$build_dir/shipped/prefix/bin/dorvex.tq.x
plain_program=$build_dir/plain/prefix/bin/dorvex.tq.x
cc -O2 -o "$build_dir/bench_floor" bench/bench_floor.c
cc -O2 -o "$build_dir/bench_gen" bench/bench_gen.c
cc -O2 -o "$build_dir/bench_pairs" bench/bench_pairs.c
floor=$build_dir/bench_floor
gen=$build_dir/bench_gen
pairs=$build_dir/bench_pairs

work=$(mktemp -d "${TMPDIR:-/tmp}/dorvex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
need_kib=$(((read_bytes + 96 * 1048576) / 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if ((free_kib < need_kib)); then
    echo "bench: $work has $free_kib KiB free, $need_kib KiB needed" >&2
    exit 1
fi
cd "$work"

# Instructions of one run, from the loader's first to the exit; with
# "env -i" in front, in an empty environment.
valgrind=$(command -v valgrind)
instructions() {
    local prefix=()
    if [[ $1 == env ]]; then
        prefix=(env -i)
        shift 2
    fi
    "${prefix[@]}" "$valgrind" --tool=callgrind \
        --callgrind-out-file=/dev/null "$@" 2>&1 |
        awk '/Collected/ {gsub(",", "", $4); print $4}'
}
# Median wall time in seconds of repeated runs: runs, then the command.
median_seconds() {
    local runs=$1
    shift
    hyperfine -N --style none --warmup 1 --runs "$runs" \
        --export-csv "$work/h.csv" -- "$*" >/dev/null 2>&1
    awk -F, 'NR == 2 {print $4}' "$work/h.csv"
}
# Peak resident memory in KiB of one run.
peak_kib() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'
}
verdict() {
    if awk -v v="$1" -v op="$2" -v t="$3" \
        'BEGIN {exit !(op == "<=" ? v <= t : v >= t)}'; then
        echo "ok"
    else
        echo "MISSED"
    fi
}

echo "dorvex benchmark: $(uname -srm), $(nproc) cores," \
    "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo "awk is $(readlink -f "$(command -v awk)")"
echo

# 1. One ordinary run, in the caller's environment and in an empty one:
# the C library's start-up grows with the environment, in both programs.
"$gen" ordinary >ordinary.txt
run_args=(obj_desc_file ordinary.txt -link_type duplex_link)
ir_floor=$(instructions "$floor" ordinary.txt)
ir_floor_empty=$(instructions env -i "$floor" ordinary.txt)
echo "1. One ordinary run (duplex, $(wc -c <ordinary.txt) bytes, 2 labels)," \
    "beside the C program (fgets, fputs)"
printf '%-22s %12s %8s %10s %8s\n' "" instructions "x C" "wall us" "x C"
# One row: the build's name, then the program, then env -i or nothing.
ordinary_row() {
    local name=$1 prog=$2 ir base wall_prog pair_ratio
    shift 2
    ir=$(instructions "$@" "$prog" "${run_args[@]}")
    base=$ir_floor
    if (($# > 0)); then
        base=$ir_floor_empty
    fi
    read -r wall_prog wall_floor pair_ratio < <("$@" "$pairs" 2000 \
        "$prog" "${run_args[@]}" -- "$floor" ordinary.txt)
    pair_ratio=$(awk -v r="$pair_ratio" 'BEGIN {printf "%.2f", r}')
    printf '%-22s %12s %7sx %10.0f %7sx\n' "$name" "$ir" \
        "$(ratio "$ir" "$base")" \
        "$(awk -v t="$wall_prog" 'BEGIN {print t * 1e6}')" "$pair_ratio"
    row_ratio=$(ratio "$ir" "$base")
    row_wall_ratio=$pair_ratio
}
# The C program's row, with its wall time from the pairs of the row above.
floor_row() {
    printf '%-22s %12s %8s %10.0f\n' "C program" "$1" "" \
        "$(awk -v t="$wall_floor" 'BEGIN {print t * 1e6}')"
}
echo "caller's environment ($(env | wc -l) variables):"
ordinary_row "shipped (release)" "$program"
shipped_ratio=$row_ratio shipped_wall=$row_wall_ratio
ordinary_row "plain Release" "$plain_program"
floor_row "$ir_floor"
echo "env -i:"
ordinary_row "shipped (release)" "$program" env -i
shipped_ratio_empty=$row_ratio shipped_wall_empty=$row_wall_ratio
ordinary_row "plain Release" "$plain_program" env -i
floor_row "$ir_floor_empty"
echo "shipped build, target <= 1.50x the C program: instructions" \
    "$(verdict "$shipped_ratio" "<=" 1.5) (${shipped_ratio}x)," \
    "$(verdict "$shipped_ratio_empty" "<=" 1.5) under env -i" \
    "(${shipped_ratio_empty}x); wall $(verdict "$shipped_wall" "<=" 1.5)," \
    "$(verdict "$shipped_wall_empty" "<=" 1.5) under env -i"
echo

# 2. Reading to the end.
"$gen" read "$read_bytes" >long.txt
cat long.txt >/dev/null
size=$(wc -c <long.txt)
mb() {
    awk -v s="$size" -v t="$1" 'BEGIN {printf "%.0f", s / 1e6 / t}'
}
cat >extract.awk <<'AWK'
$0 == "\tattribute_name\t: transmitter a" ||
$0 == "\tattribute_name\t: transmitter b" { getline; getline; print }
AWK
# The four take turns, round after round, so that a change in the load of
# the machine falls on all of them alike; each figure is the median of its
# rounds' medians.
rounds_prog=() rounds_fgets=() rounds_wc=() rounds_awk=()
for _ in 1 2 3 4 5; do
    rounds_prog+=("$(median_seconds 3 "$program" obj_desc_file long.txt -link_type duplex_link)")
    rounds_fgets+=("$(median_seconds 3 "$floor" long.txt)")
    rounds_wc+=("$(median_seconds 3 wc -l long.txt)")
    rounds_awk+=("$(median_seconds 3 awk -f extract.awk long.txt)")
done
median_of() {
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
t_prog=$(median_of "${rounds_prog[@]}")
t_fgets=$(median_of "${rounds_fgets[@]}")
t_wc=$(median_of "${rounds_wc[@]}")
t_awk=$(median_of "${rounds_awk[@]}")
labels=$(grep -c '^start_entry' dorvex.ets)
rss_long=$(peak_kib "$program" obj_desc_file long.txt -link_type duplex_link)
rss_ordinary=$(peak_kib "$program" "${run_args[@]}")
echo "2. Reading to the end ($size bytes, page cache, duplex, $labels labels kept)"
printf '%-28s %10s %10s %12s\n' "" "median s" "MB/s" "dorvex/this"
printf '%-28s %10.3f %10s %12s\n' "dorvex.tq.x" "$t_prog" "$(mb "$t_prog")" 1.00
printf '%-28s %10.3f %10s %12s\n' "C fgets(buf, 511, f) loop" "$t_fgets" \
    "$(mb "$t_fgets")" "$(ratio "$t_fgets" "$t_prog")"
printf '%-28s %10.3f %10s %12s\n' "wc -l" "$t_wc" "$(mb "$t_wc")" \
    "$(ratio "$t_wc" "$t_prog")"
printf '%-28s %10.3f %10s %12s\n' "awk (same value lines)" "$t_awk" \
    "$(mb "$t_awk")" "$(ratio "$t_awk" "$t_prog")"
fgets_share=$(ratio "$t_fgets" "$t_prog")
awk_share=$(ratio "$t_awk" "$t_prog")
echo "throughput vs fgets floor: ${fgets_share}x (target >= 0.90x: $(verdict "$fgets_share" ">=" 0.9));" \
    "vs awk: ${awk_share}x (target > 1: $(verdict "$awk_share" ">=" 1.0))"
echo "peak memory: $rss_long KiB reading $size bytes, $rss_ordinary KiB" \
    "for the ordinary run"
rm -f long.txt
echo

# 3. Many labels.
echo "3. Many labels (simplex, transmitter blocks only)"
printf '%10s %12s %10s %12s %14s\n' labels "file bytes" "median s" \
    "peak KiB" "us per label"
prev_rss=""
for n in 10000 100000 1000000; do
    "$gen" labels "$n" >labels.txt
    cat labels.txt >/dev/null
    bytes=$(wc -c <labels.txt)
    t=$(median_seconds 5 "$program" obj_desc_file labels.txt -link_type simplex_link)
    rss=$(peak_kib "$program" obj_desc_file labels.txt -link_type simplex_link)
    printf '%10s %12s %10.3f %12s %14.3f\n' "$n" "$bytes" "$t" "$rss" \
        "$(awk -v t="$t" -v n="$n" 'BEGIN {print t * 1e6 / n}')"
    if [[ -n $prev_rss ]]; then
        echo "    memory per further label: $(awk -v a="$rss" -v b="$prev_rss" \
            -v n="$n" -v p="$prev_n" 'BEGIN {printf "%.0f", (a - b) * 1024 / (n - p)}') bytes"
    fi
    prev_rss=$rss
    prev_n=$n
    rm -f labels.txt
done
