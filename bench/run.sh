#!/usr/bin/env bash
# The port-info utility against the floor of its job, a C program that reads
# the description with fgets and writes a menu-sized file, both built with
# the flags of the build that ships (the release preset's). Two instruction
# counts are judged, and the run fails when either misses: an ordinary run
# at most 1.70 times the floor's, and a long read at least 0.90 of the
# fgets loop's rate. Wall times are reported, never judged. bench/README.md
# says what each figure is.
#
# Usage: bench/run.sh --check   what CI runs: the judged figures and the
#                               wall times beside them; writes nothing here
#        bench/run.sh           the whole report, with a plain Release build
#                               and many labels, written into bench/README.md
set -euo pipefail
cd "$(dirname "$0")/.."
src_dir=$PWD
budget=170     # an ordinary run's instructions, in hundredths of the floor's
read_share=90  # a long read's rate, in hundredths of the fgets loop's

check=false
[[ ${1:-} == --check ]] && check=true
tools=(cmake ninja cc valgrind)
$check || tools+=(/usr/bin/time git)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || {
        echo "bench: $tool is missing (Debian: apt-get install cmake" \
            "ninja-build gcc valgrind time git)" >&2
        exit 1
    }
done

# Each build is installed into a prefix of its own in the work folder and
# measured there: the loader's work grows with the program's path, and the
# work folder's path is as long wherever the tree lies.
work=$(mktemp -d "${TMPDIR:-/tmp}/dorvex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
build_dir=$src_dir/build/bench
install_build() {
    local name=$1
    shift
    cmake "$@" -B "$build_dir/$name" >/dev/null
    cmake --build "$build_dir/$name" >/dev/null
    cmake --install "$build_dir/$name" --prefix "$work/$name" >/dev/null
}
builds=(shipped)
install_build shipped --preset release
$check || builds+=(plain)
$check || install_build plain -S . -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF
declare -A build_label=([shipped]="shipped (release)" [plain]="plain Release")
program=$work/shipped/bin/dorvex.tq.x
ordinary_run=(obj_desc_file ordinary.txt -link_type duplex_link)
long_run=(obj_desc_file long.txt -link_type duplex_link)

# The floor takes the shipped build's flags from its cache, where a flag
# with a blank in it stands quoted, as on a command line: xargs splits them.
cache=$(cmake -N -LA "$build_dir/shipped")
flags_of() {
    sed -n "s/^$1:[A-Z]*=//p" <<<"$cache"
}
mapfile -t floor_flags < <(echo "$(flags_of CMAKE_CXX_FLAGS_RELEASE)" \
    "$(flags_of CMAKE_CXX_FLAGS) $(flags_of CMAKE_EXE_LINKER_FLAGS)" | xargs -n 1)
cc "${floor_flags[@]}" -o "$work/floor" bench/bench_floor.c
cc -O2 -o "$work/gen" bench/bench_gen.c
cc -O2 -o "$work/pairs" bench/bench_pairs.c

long_bytes=$($check && echo 33554432 || echo 268435456)
need_kib=$(((long_bytes + 96 * 1048576) / 1024))
free_kib=$(df -Pk "$work" | tail -n 1 | tr -s ' ' | cut -d ' ' -f 4)
if ((free_kib < need_kib)); then
    echo "bench: $work has $free_kib KiB free, $need_kib KiB needed" >&2
    exit 1
fi
cd "$work"
mapfile -t caller_env <"$src_dir/bench/caller.env"
valgrind=$(command -v valgrind)

# Instructions of one run, from the loader's first to the exit, with the
# NAME=value words of the caller's array words as its whole environment.
count() {
    env -i "${words[@]}" "$valgrind" --tool=callgrind \
        --callgrind-out-file=/dev/null "$@" 2>&1 |
        sed -n 's/.*Collected : //p' | tr -d ,
}
# A number of thousandths, and the ratio of two whole numbers, with three
# decimals.
milli() {
    printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000))
}
ratio() {
    milli $((($1 * 1000 + $2 / 2) / $2))
}
# Peak resident memory in KiB of one run.
peak_kib() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
# The verdict on a judged figure: its name, then the condition it must meet.
missed=()
judge() {
    verdict=ok
    (($2)) || verdict=MISSED missed+=("$1")
}

# What both jobs report: the two judged figures and the wall times beside
# them, on standard output.
judged_figures() {
    echo "dorvex benchmark: $(uname -srm), $(nproc) cores," \
        "$(grep -m 1 'model name' /proc/cpuinfo | cut -d ' ' -f 3-)"
    echo

    # 1. One ordinary run, in the caller's environment and in an empty one.
    local pair_count=$($check && echo 500 || echo 2000)
    local words env_name build ir floor_ir us floor_us pair_milli
    local -A shipped_ir shipped_floor
    "$work/gen" ordinary >ordinary.txt
    echo "1. One ordinary run (duplex, $(wc -c <ordinary.txt) bytes, 2 labels)," \
        "beside the C program (fgets, fputs)"
    printf '%-22s %12s %8s %10s %8s\n' "" instructions "x C" "wall us" "x C"
    for env_name in caller empty; do
        words=()
        if [[ $env_name == caller ]]; then
            words=("${caller_env[@]}")
            echo "caller's environment (bench/caller.env, ${#words[@]} variables):"
        else
            echo "env -i:"
        fi
        floor_ir=$(count "$work/floor" ordinary.txt)
        for build in "${builds[@]}"; do
            ir=$(count "$work/$build/bin/dorvex.tq.x" "${ordinary_run[@]}")
            read -r us floor_us pair_milli < <(env -i "${words[@]}" \
                "$work/pairs" "$pair_count" "$work/$build/bin/dorvex.tq.x" \
                "${ordinary_run[@]}" -- "$work/floor" ordinary.txt)
            printf '%-22s %12s %7sx %10s %7sx\n' "${build_label[$build]}" \
                "$ir" "$(ratio "$ir" "$floor_ir")" "$us" "$(milli "$pair_milli")"
            if [[ $build == shipped ]]; then
                shipped_ir[$env_name]=$ir shipped_floor[$env_name]=$floor_ir
            fi
        done
        printf '%-22s %12s %8s %10s\n' "C program" "$floor_ir" "" "$floor_us"
    done
    judge "one ordinary run" \
        "${shipped_ir[caller]} * 100 <= ${shipped_floor[caller]} * budget"
    echo "shipped build in the caller's environment, instructions at most" \
        "$(milli $((budget * 10)))x the C program's:" \
        "$(ratio "${shipped_ir[caller]}" "${shipped_floor[caller]}")x, $verdict" \
        "($(ratio "${shipped_ir[empty]}" "${shipped_floor[empty]}")x under" \
        "env -i, not judged)"
    echo

    # 2. Reading to the end: the instructions of reading 32 MiB, then the
    # wall time of reading long_bytes, from the page cache.
    "$work/gen" read 33554432 >long.txt
    words=("${caller_env[@]}")
    ir=$(count "$program" "${long_run[@]}")
    floor_ir=$(count "$work/floor" long.txt)
    echo "2. Reading to the end (duplex, only \"transmitter a\" blocks among" \
        "filler blocks, from the page cache)"
    echo "instructions, reading 33554432 bytes: dorvex.tq.x $ir," \
        "fgets(buf, 511, f) loop $floor_ir"
    judge "the long read" "$floor_ir * 100 >= $ir * read_share"
    echo "rate beside the fgets loop, by instructions: $(ratio "$floor_ir" "$ir")x," \
        "at least $(milli $((read_share * 10)))x: $verdict"
    "$work/gen" read "$long_bytes" >long.txt
    cat long.txt >/dev/null
    pair_count=$($check && echo 9 || echo 15)
    read -r us floor_us _ < <("$work/pairs" "$pair_count" \
        "$program" "${long_run[@]}" -- "$work/floor" long.txt)
    echo "wall time, reading $(wc -c <long.txt) bytes" \
        "($(grep -c '^start_entry' dorvex.ets) labels kept), median of" \
        "$pair_count pairs: dorvex.tq.x $(milli $((us / 1000))) s" \
        "($(($(wc -c <long.txt) / us)) MB/s), fgets loop" \
        "$(milli $((floor_us / 1000))) s: rate $(ratio "$floor_us" "$us")x" \
        "(not judged)"
}

# What the whole benchmark adds: other programs on the long description,
# peak memory, and many labels.
further_figures() {
    local wc_us awk_us n us rss per_more prev_n=0 prev_rss=0
    local labels_run=(obj_desc_file labels.txt -link_type simplex_link)
    echo '$0 == "\tattribute_name\t: transmitter a" { getline; getline; print }' \
        >extract.awk
    read -r wc_us awk_us _ < <("$work/pairs" 15 "$(command -v wc)" -l \
        long.txt -- "$(command -v awk)" -f extract.awk long.txt)
    echo "beside it: wc -l $(milli $((wc_us / 1000))) s," \
        "$(readlink -f "$(command -v awk)") printing the same value lines" \
        "$(milli $((awk_us / 1000))) s"
    echo "peak memory: $(peak_kib "$program" "${long_run[@]}") KiB reading" \
        "it, $(peak_kib "$program" "${ordinary_run[@]}") KiB for the ordinary run"
    echo

    echo "3. Many labels (simplex, transmitter blocks only)"
    printf '%10s %12s %10s %10s %13s %14s\n' labels "file bytes" \
        "median s" "peak KiB" "ns per label" "bytes per more"
    for n in 10000 100000 1000000; do
        "$work/gen" labels "$n" >labels.txt
        read -r us _ _ < <("$work/pairs" 5 "$program" "${labels_run[@]}" -- \
            "$work/floor" labels.txt)
        rss=$(peak_kib "$program" "${labels_run[@]}")
        per_more=-
        if ((prev_n > 0)); then
            per_more=$(((rss - prev_rss) * 1024 / (n - prev_n)))
        fi
        printf '%10s %12s %10s %10s %13s %14s\n' "$n" "$(wc -c <labels.txt)" \
            "$(milli $((us / 1000)))" "$rss" $((us * 1000 / n)) "$per_more"
        prev_n=$n prev_rss=$rss
    done
}

# Both jobs' report, whose status is nonzero when a judged figure missed.
report() {
    judged_figures
    if ! $check; then
        further_figures
    fi
    rm -f long.txt labels.txt
    echo
    if ((${#missed[@]} > 0)); then
        printf 'bench: over budget: %s\n' "${missed[@]}"
        return 1
    fi
    echo "bench: within budget"
}

# The figures are stated with the commit they were measured on, and a note
# where the tree had changes of its own.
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
    sed -i "\\|^$marker\$|q" "$readme"
    printf '\nCommit %s, measured %s UTC:\n\n```\n%s\n```\n' "$commit" \
        "$(date -u '+%Y-%m-%d %H:%M')" "$(cat report.txt)" >>"$readme"
}

status=0
report | tee report.txt || status=$?
if ! $check; then
    write_readme
    echo "bench: the table is in bench/README.md"
fi
exit "$status"
