#!/usr/bin/env bash
# The port-info utility against the floor of its job, for the build that
# ships (the release preset's: full RELRO with immediate binding and the
# compiler's hardening), the floor being a minimal C program built with the
# same flags:
#   1. one ordinary run: instructions (callgrind) in the caller's
#      environment (bench/caller.env: a modeller's session as the modelling
#      environment hands it on, so that the figure is the same whatever
#      shell runs the bench) and under env -i, and wall time in alternating
#      pairs;
#   2. reading a long description to its end, from the page cache, beside
#      an fgets loop: instructions of a 32 MiB read, and wall time;
#   3. many labels: time and peak memory for 10k, 100k and 1M labels.
# Two figures are held to a budget, both instruction counts, which are the
# same on every run in a given environment: one ordinary run at most 1.55
# times the floor's instructions, and the long read at least 0.90 of the
# fgets loop's rate (the loop's instructions over the program's). The run
# fails when either misses. Wall times are reported, never judged: they
# move with the load of the machine.
#
# Usage: bench/run.sh [--check] [bytes of the long description]
#   without --check: all three parts, with a plain Release build beside the
#     shipped one in the first, a long description of 256 MiB by default,
#     and the table written into bench/README.md with the commit measured
#     (about three minutes; needs valgrind, hyperfine and time);
#   --check: what CI runs, the two judged figures and the wall times beside
#     them, the long description 32 MiB; writes nothing into the tree.
# Timings are medians of repeated runs; run on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
src_dir=$PWD

instruction_budget=1.55
read_share_floor=0.90

check=false
if [[ ${1:-} == --check ]]; then
    check=true
    shift
fi
count_bytes=33554432
read_bytes=${1:-$($check && echo "$count_bytes" || echo 268435456)}

tools=(cmake ninja cc valgrind awk wc)
if ! $check; then
    tools+=(hyperfine /usr/bin/time git)
fi
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench: $tool is missing (Debian: apt-get install cmake" \
            "ninja-build gcc valgrind hyperfine time git)" >&2
        exit 1
    fi
done

# Each build is installed into a prefix of its own in the work folder, and
# measured there: the loader reads the program's path to find its
# libraries, so a path of the same length wherever the tree lies keeps the
# count the same.
work=$(mktemp -d "${TMPDIR:-/tmp}/dorvex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
build_dir=$src_dir/build/bench
install_build() {
    local name=$1
    shift
    cmake "$@" >/dev/null
    cmake --build "$build_dir/$name" >/dev/null
    cmake --install "$build_dir/$name" --prefix "$work/$name" >/dev/null
}
install_build shipped --preset release -B "$build_dir/shipped"
program=$work/shipped/bin/dorvex.tq.x
if ! $check; then
    install_build plain -S . -B "$build_dir/plain" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    plain_program=$work/plain/bin/dorvex.tq.x
fi
# The floor is compiled and linked with the shipped build's own flags, as
# its cache holds them, so the two cannot drift apart.
cache_value() {
    awk -F= -v key="$1" 'index($1, key ":") == 1 {
        sub(/^[^=]*=/, ""); print; exit }' "$build_dir/shipped/CMakeCache.txt"
}
# The cache holds them as a command line would, a flag with a blank in it
# quoted, so xargs is what takes them apart.
mapfile -t floor_flags < <(printf '%s %s %s\n' \
    "$(cache_value CMAKE_CXX_FLAGS_RELEASE)" "$(cache_value CMAKE_CXX_FLAGS)" \
    "$(cache_value CMAKE_EXE_LINKER_FLAGS)" | xargs -n 1)
cc "${floor_flags[@]}" -o "$work/bench_floor" bench/bench_floor.c
cc -O2 -o "$build_dir/bench_gen" bench/bench_gen.c
cc -O2 -o "$build_dir/bench_pairs" bench/bench_pairs.c
floor=$work/bench_floor
gen=$build_dir/bench_gen
pairs=$build_dir/bench_pairs

need_kib=$(((read_bytes + count_bytes + 96 * 1048576) / 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if ((free_kib < need_kib)); then
    echo "bench: $work has $free_kib KiB free, $need_kib KiB needed" >&2
    exit 1
fi
cd "$work"
# The awk program that the long read is timed beside: it prints the value
# lines that the program's labels are made of.
cat >extract.awk <<'AWK'
$0 == "\tattribute_name\t: transmitter a" ||
$0 == "\tattribute_name\t: transmitter b" { getline; getline; print }
AWK

# The caller's environment, one NAME=value a line.
mapfile -t caller_env <"$src_dir/bench/caller.env"
# Instructions of one run, from the loader's first to the exit; with
# "env -i" and any NAME=value words in front, in that environment alone.
valgrind=$(command -v valgrind)
instructions() {
    local prefix=()
    if [[ $1 == env ]]; then
        prefix=(env -i)
        shift 2
        while [[ $1 == *=* ]]; do
            prefix+=("$1")
            shift
        done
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
exact_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN {printf "%.9f", a / b}'
}
# "ok" or "MISSED": value, then <= or >=, then the bound. A judged value is
# given unrounded, so that a figure over its bound never rounds to it.
verdict() {
    if awk -v v="$1" -v op="$2" -v t="$3" \
        'BEGIN {exit !(op == "<=" ? v <= t : v >= t)}'; then
        echo "ok"
    else
        echo "MISSED"
    fi
}
# The verdict on a judged figure, into judged; a miss is remembered by its
# name, and fails the run once the report is whole.
missed=()
judge() {
    local name=$1
    shift
    judged=$(verdict "$@")
    if [[ $judged != ok ]]; then
        missed+=("$name")
    fi
}

# One row: the build's name, the program, the floor's count in the same
# environment, then env -i and the environment's NAME=value words.
ordinary_row() {
    local name=$1 prog=$2 base=$3 ir wall_prog pair_ratio
    shift 3
    ir=$(instructions "$@" "$prog" "${run_args[@]}")
    read -r wall_prog wall_floor pair_ratio < <("$@" "$pairs" \
        "$ordinary_pairs" "$prog" "${run_args[@]}" -- "$floor" ordinary.txt)
    pair_ratio=$(awk -v r="$pair_ratio" 'BEGIN {printf "%.2f", r}')
    printf '%-22s %12s %7sx %10.0f %7sx\n' "$name" "$ir" \
        "$(ratio "$ir" "$base")" \
        "$(awk -v t="$wall_prog" 'BEGIN {print t * 1e6}')" "$pair_ratio"
    row_ir=$ir
    row_ratio=$(ratio "$ir" "$base")
    row_wall_ratio=$pair_ratio
}
# The C program's row, with its wall time from the pairs of the row above.
floor_row() {
    printf '%-22s %12s %8s %10.0f\n' "C program" "$1" "" \
        "$(awk -v t="$wall_floor" 'BEGIN {print t * 1e6}')"
}
# Megabytes a second of reading the long description in the given seconds.
mb() {
    awk -v s="$size" -v t="$1" 'BEGIN {printf "%.0f", s / 1e6 / t}'
}
# The median of the given figures.
median_of() {
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

# The report, on standard output; its status is nonzero when a judged
# figure missed its bound.
report() {
    echo "dorvex benchmark: $(uname -srm), $(nproc) cores," \
        "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
    echo

    # 1. One ordinary run, in the caller's environment and in an empty one:
    # the C library's start-up grows with the environment, in both programs.
    "$gen" ordinary >ordinary.txt
    run_args=(obj_desc_file ordinary.txt -link_type duplex_link)
    ordinary_pairs=2000
    if $check; then
        ordinary_pairs=500
    fi
    ir_floor=$(instructions env -i "${caller_env[@]}" "$floor" ordinary.txt)
    ir_floor_empty=$(instructions env -i "$floor" ordinary.txt)
    echo "1. One ordinary run (duplex, $(wc -c <ordinary.txt) bytes, 2 labels)," \
        "beside the C program (fgets, fputs)"
    printf '%-22s %12s %8s %10s %8s\n' "" instructions "x C" "wall us" "x C"
    echo "caller's environment (bench/caller.env, ${#caller_env[@]} variables):"
    ordinary_row "shipped (release)" "$program" "$ir_floor" env -i \
        "${caller_env[@]}"
    ir_shipped=$row_ir shipped_wall=$row_wall_ratio
    if ! $check; then
        ordinary_row "plain Release" "$plain_program" "$ir_floor" env -i \
            "${caller_env[@]}"
    fi
    floor_row "$ir_floor"
    echo "env -i:"
    ordinary_row "shipped (release)" "$program" "$ir_floor_empty" env -i
    shipped_ratio_empty=$row_ratio shipped_wall_empty=$row_wall_ratio
    if ! $check; then
        ordinary_row "plain Release" "$plain_program" "$ir_floor_empty" env -i
    fi
    floor_row "$ir_floor_empty"
    judge "one ordinary run" "$(exact_ratio "$ir_shipped" "$ir_floor")" "<=" \
        "$instruction_budget"
    echo "shipped build, instructions at most ${instruction_budget}x the C" \
        "program's: $judged ($(awk -v a="$ir_shipped" -v b="$ir_floor" \
            'BEGIN {printf "%.3f", a / b}')x; ${shipped_ratio_empty}x" \
        "under env -i, not judged); wall time ${shipped_wall}x," \
        "${shipped_wall_empty}x under env -i (not judged)"
    echo

    # 2. Reading to the end: the instructions of a read of count_bytes, then
    # the wall time of one of read_bytes.
    "$gen" read "$count_bytes" >long.txt
    ir_read=$(instructions "$program" obj_desc_file long.txt -link_type duplex_link)
    ir_read_floor=$(instructions "$floor" long.txt)
    read_share=$(ratio "$ir_read_floor" "$ir_read")
    read_share_exact=$(exact_ratio "$ir_read_floor" "$ir_read")
    if ((read_bytes != count_bytes)); then
        "$gen" read "$read_bytes" >long.txt
    fi
    cat long.txt >/dev/null
    size=$(wc -c <long.txt)
    echo "2. Reading to the end (duplex, only \"transmitter a\" blocks among" \
        "filler blocks, from the page cache)"
    echo "instructions, reading $count_bytes bytes: dorvex.tq.x $ir_read," \
        "fgets(buf, 511, f) loop $ir_read_floor"
    judge "the long read" "$read_share_exact" ">=" "$read_share_floor"
    echo "rate beside the fgets loop, by instructions: ${read_share}x, at least" \
        "${read_share_floor}x: $judged"
    if $check; then
        read -r t_prog t_fgets _ < <("$pairs" 9 "$program" obj_desc_file \
            long.txt -link_type duplex_link -- "$floor" long.txt)
        labels=$(grep -c '^start_entry' dorvex.ets)
        echo "wall time, reading $size bytes ($labels labels kept), median of" \
            "9 pairs: dorvex.tq.x $(printf '%.3f' "$t_prog") s, fgets loop" \
            "$(printf '%.3f' "$t_fgets") s: rate $(ratio "$t_fgets" "$t_prog")x" \
            "(not judged)"
    else
        # The four take turns, round after round, so that a change in the load
        # of the machine falls on all of them alike; each figure is the median
        # of its rounds' medians.
        rounds_prog=() rounds_fgets=() rounds_wc=() rounds_awk=()
        for _ in 1 2 3 4 5; do
            rounds_prog+=("$(median_seconds 3 "$program" obj_desc_file long.txt -link_type duplex_link)")
            rounds_fgets+=("$(median_seconds 3 "$floor" long.txt)")
            rounds_wc+=("$(median_seconds 3 wc -l long.txt)")
            rounds_awk+=("$(median_seconds 3 awk -f extract.awk long.txt)")
        done
        t_prog=$(median_of "${rounds_prog[@]}")
        t_fgets=$(median_of "${rounds_fgets[@]}")
        t_wc=$(median_of "${rounds_wc[@]}")
        t_awk=$(median_of "${rounds_awk[@]}")
        labels=$(grep -c '^start_entry' dorvex.ets)
        rss_long=$(peak_kib "$program" obj_desc_file long.txt -link_type duplex_link)
        rss_ordinary=$(peak_kib "$program" "${run_args[@]}")
        echo "wall time, reading $size bytes ($labels labels kept), awk" \
            "$(readlink -f "$(command -v awk)"):"
        printf '%-28s %10s %10s %12s\n' "" "median s" "MB/s" "dorvex/this"
        printf '%-28s %10.3f %10s %12s\n' "dorvex.tq.x" "$t_prog" "$(mb "$t_prog")" 1.00
        printf '%-28s %10.3f %10s %12s\n' "C fgets(buf, 511, f) loop" "$t_fgets" \
            "$(mb "$t_fgets")" "$(ratio "$t_fgets" "$t_prog")"
        printf '%-28s %10.3f %10s %12s\n' "wc -l" "$t_wc" "$(mb "$t_wc")" \
            "$(ratio "$t_wc" "$t_prog")"
        printf '%-28s %10.3f %10s %12s\n' "awk (same value lines)" "$t_awk" \
            "$(mb "$t_awk")" "$(ratio "$t_awk" "$t_prog")"
        echo "rate by wall time (not judged): ${read_share_floor}x the fgets" \
            "loop's or more: $(verdict "$(ratio "$t_fgets" "$t_prog")" ">=" \
                "$read_share_floor"); faster than awk: $(verdict \
                "$(ratio "$t_awk" "$t_prog")" ">=" 1.0)"
        echo "peak memory: $rss_long KiB reading $size bytes, $rss_ordinary KiB" \
            "for the ordinary run"
    fi
    rm -f long.txt
    echo

    # 3. Many labels.
    if ! $check; then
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
        echo
    fi

    if ((${#missed[@]} > 0)); then
        printf 'bench: over budget: %s\n' "${missed[@]}"
        return 1
    fi
    echo "bench: within budget"
}

# The figures are stated with the commit they were measured on, and with
# a note where the tree had changes of its own.
write_readme() {
    local readme=$src_dir/bench/README.md commit
    local marker='<!-- bench/run.sh writes what follows. -->'
    if ! grep -qxF -- "$marker" "$readme"; then
        echo "bench: $readme lacks the line $marker" >&2
        return 1
    fi
    commit=$(git -C "$src_dir" log -1 --format='%h of %cd' --date=short)
    if [[ -n $(git -C "$src_dir" status --porcelain --untracked-files=no \
        -- . ':(exclude)bench/README.md') ]]; then
        commit+=", with changes not yet committed"
    fi
    {
        awk -v m="$marker" '{print} $0 == m {exit}' "$readme"
        echo
        echo "Commit $commit, measured $(date -u '+%Y-%m-%d %H:%M') UTC:"
        echo
        echo '```'
        cat "$work/report.txt"
        echo '```'
    } >"$work/README.md"
    cp "$work/README.md" "$readme"
}

status=0
report | tee "$work/report.txt" || status=$?
if ! $check; then
    write_readme
    echo "bench: the table is in bench/README.md"
fi
exit "$status"
