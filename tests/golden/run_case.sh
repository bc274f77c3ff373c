#!/usr/bin/env bash
# Runs rows of tests/golden/cases.txt, each in a fresh folder <work>/<name>,
# and shows each file that differs from the expected one with od -c.
#
# Usage: run_case.sh [-w work] [-s system] [-p probe] [-m log] [case...] \
#            -- [prefix...] program
#   -w  where the cases' folders go (default: ./golden_work)
#   -s  the target system as CMake names it (Windows, Linux)
#   -p  the program over the recording model-access stand-in, for the rows
#       that watch its calls; an installed program runs them unwatched
#   -m  the log of the valgrind memcheck that the prefix runs
# The prefix (an emulator, a launcher) must pass the program's status
# through. Without a case, every row runs. The exit status is 0 when every
# case passed or was skipped, 77 when the one case named was skipped, 1 when
# one failed, 2 for a wrong call.
set -u
export LC_ALL=C
# The program finds its libraries by its run path alone.
unset LD_LIBRARY_PATH

here=$(cd "$(dirname "$0")" && pwd)
table=$here/cases.txt
work=golden_work system="" probe="" memcheck_log=""
cases=()
while (($# > 1)) && [[ $1 != -- ]]; do
    case $1 in
    -w) work=$2 && shift ;;
    -s) system=$2 && shift ;;
    -p) probe=$2 && shift ;;
    -m) memcheck_log=$2 && shift ;;
    *) cases+=("$1") ;;
    esac
    shift
done
if [[ ${1-} != -- ]] || (($# < 2)); then
    echo "usage: run_case.sh [-w work] [-s system] [-p probe] [-m log]" \
        "[case...] -- [prefix...] program" >&2
    exit 2
fi
shift
prefix=("${@:1:$#-1}") program=${!#}
# The cases run in folders of their own: a path is made absolute, and a
# bare name is left for PATH to find.
[[ $program == */* ]] && program=$(realpath -ms "$program")
[[ $probe == */* ]] && probe=$(realpath -ms "$probe")
work=$(realpath -ms "$work")

# The setups this run skips rows on, and its line end. A Windows program
# writes its files and streams in text mode, so each LF arrives as CR LF:
# sed -z, which reads NUL-ended records, turns every LF of the expectation.
# Where the platform changes a result otherwise, <file>.windows holds it.
setups=" " text_mode="" line_end=$'\n'
if [[ $system == Windows ]]; then
    setups+="windows " text_mode='s/\n/\r\n/g' line_end=$'\r\n'
fi
[[ -n $memcheck_log ]] && setups+="memcheck "
stale="stale menu from an earlier run$line_end"

fail() {
    echo "$2"
    failures+=" $1"
}

has_step() {
    [[ " $setup " == *" $1 "* ]]
}

# The expected file $1 of the case, the platform's own where it has one.
golden() {
    local path=$here/$name/$1
    [[ $system == Windows && -e $path.windows ]] && path+=.windows
    echo "$path"
}

# Compares the file $3 that the run left (none: empty) with the expected
# file $2 (none: empty) as the program writes it; $1 names them.
expect_same() {
    local want=$case_dir/expected.$1 got=$3
    : >"$want"
    [[ -e $2 ]] && sed -z "$text_mode" "$2" >"$want"
    [[ -e $got ]] || got=/dev/null
    if ! cmp -s "$want" "$got"; then
        fail "$1" "$1 differs"
        echo "  expected:"
        od -c "$want" | sed 's/^/    /'
        echo "  actual:"
        od -c "$got" | sed 's/^/    /'
    fi
}

# Runs the case $name of the row's fields $status, $setup, $skip and $args,
# in a subshell that works in the case's folder. Returns 77 when the case is
# skipped: a skip word of the row names this run's setup.
run_one() (
    for where in $skip; do
        reason=""
        for step in $setup; do
            reason=${reason:-$(sed -n "s/^#: $where  *$step  *//p" "$table")}
        done
        if [[ -z $reason ]]; then
            echo "$name: the table gives no reason to skip it on $where"
            return 1
        fi
        if [[ $setups == *" $where "* ]]; then
            echo "$name: skipped on $where: $reason"
            return 77
        fi
    done

    case_dir=$work/$name
    [[ -d $case_dir/readonly ]] && chmod u+w "$case_dir/readonly"
    rm -rf "$case_dir"
    mkdir -p "$case_dir" && cd "$case_dir" || return 1
    cp -p "$here"/../../examples/* "$here"/inputs/* .
    run_dir=$case_dir
    has_step workdir_readonly && run_dir=$case_dir/readonly && mkdir readonly
    menu=$run_dir/dorvex.ets wrapper=() stdout_file=actual.stdout closed=false
    for step in $setup; do
        case $step in
        stale_menu) printf %s "$stale" >"$menu" ;;
        menu_is_dir) mkdir "$menu" ;;
        menu_full) ln -s /dev/full "$menu" ;;
        menu_symlink)
            printf %s "$stale" >"$run_dir/kept_menu.ets"
            ln -s kept_menu.ets "$menu"
            ;;
        menu_hardlink)
            printf %s "$stale" >"$menu"
            ln "$menu" "$run_dir/second_name.ets"
            ;;
        desc_is_dir) mkdir desc_dir ;;
        desc_unreadable) install -m 000 bus_tap.txt unreadable.txt ;;
        unicode_name) cp unicode_names.txt Zürich_链路.txt ;;
        huge_line)
            # The first block's value line runs on for four megabytes.
            long=$(head -c 4194304 /dev/zero | tr '\0' x)
            printf '%s\t: %s\n' 'Model name' campus 'Object name' huge_link \
                $'\tattribute_name' 'transmitter a' $'\tgroup' Physical \
                $'\tvalue' "campus.core.$long.pt_1_2" \
                $'\tattribute_name' 'transmitter b' $'\tgroup' Physical \
                $'\tvalue' campus.edge.switch_2.pt_3_4 >huge_line.txt
            ;;
        file_size_limit) wrapper=(prlimit --fsize=512:512) ;;
        stdout_full) stdout_file=/dev/full ;;
        stdout_closed) closed=true ;;
        workdir_readonly | probe) ;;
        *) echo "$name: unknown setup step '$step'"; return 1 ;;
        esac
    done
    # The folder is made read-only after every other step; root reads and
    # writes whatever the permissions say, so where they must count, the
    # two capabilities that let it are dropped.
    has_step workdir_readonly && chmod a-w "$run_dir"
    if { has_step desc_unreadable || has_step workdir_readonly; } &&
        (($(id -u) == 0)); then
        wrapper=(setpriv --inh-caps=-dac_override,-dac_read_search
            --bounding-set=-dac_override,-dac_read_search "${wrapper[@]}")
    fi
    run=$program
    has_step probe && [[ -n $probe ]] && run=$probe
    read -r -a argv <<<"$args"
    command=("${wrapper[@]}" "${prefix[@]}" "$run" "${argv[@]}")
    (
        cd "$run_dir" || exit
        if $closed; then exec >&-; fi
        exec "${command[@]}"
    ) >"$stdout_file" 2>actual.stderr
    got=$?

    failures=""
    [[ $got == "$status" ]] ||
        fail status "exit status: expected $status, got $got"
    expect_same stdout "$(golden stdout)" actual.stdout
    expect_same stderr "$(golden stderr)" actual.stderr
    # Without an expected menu, its name is absent or what the setup made.
    expected_menu=$(golden dorvex.ets)
    if [[ -e $expected_menu ]]; then
        expect_same dorvex.ets "$expected_menu" "$menu"
        if has_step menu_hardlink; then
            expect_same second_name.ets "$expected_menu" \
                "$run_dir/second_name.ets"
        fi
    elif has_step menu_is_dir; then
        [[ -d $menu && ! -L $menu ]] ||
            fail menu "dorvex.ets is no longer the directory the case made"
    elif ! has_step menu_full && [[ -e $menu || -L $menu ]]; then
        fail menu "dorvex.ets was written, but the case expects none"
    fi
    if has_step menu_symlink && [[ ! -L $menu ]]; then
        fail link "dorvex.ets is no longer the link the case made"
    fi
    left=$(find "$run_dir" -maxdepth 1 -name '.dorvex.ets.*')
    [[ -z $left ]] || fail temporary "left behind: $left"
    if [[ $run == "$probe" ]]; then
        expect_same tiq_init.calls <(echo 'Tiq_Init(2, 0, 0)') \
            "$run_dir/tiq_init.calls"
    fi
    has_step workdir_readonly && chmod u+w "$run_dir"

    [[ -z $failures ]] && return 0
    if [[ -n $memcheck_log && -e $memcheck_log ]]; then
        echo "memcheck's report ($memcheck_log):"
        cat "$memcheck_log"
    fi
    echo "case $name failed:$failures"
    echo "command: ${command[*]} (in $run_dir)"
    return 1
)

# The table's rows, each "name|status|setup|skip|arguments", unpadded.
rows=$(sed -e '/^[[:space:]]*#/d' -e '/^[[:space:]]*$/d' \
    -e 's/[[:space:]]*|[[:space:]]*/|/g' -e 's/[[:space:]]*$//' "$table")
((${#cases[@]} > 0)) || mapfile -t cases < <(cut -d'|' -f1 <<<"$rows")
failed=() skipped=0
for name in "${cases[@]}"; do
    row=$(awk -F'|' -v name="$name" '$1 == name' <<<"$rows")
    if [[ -z $row ]]; then
        echo "$name: no such case in $table"
        failed+=("$name")
        continue
    fi
    IFS='|' read -r _ status setup skip args <<<"$row"
    # A program that fails every case would bury the log: the first few
    # failures are shown whole, the rest by name.
    if ((${#failed[@]} < 3)); then
        run_one
    else
        run_one >/dev/null
    fi
    case $? in
    0) echo "$name: passed" ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed+=("$name") ;;
    esac
done
if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}"
    exit 1
fi
((${#cases[@]} == 1 && skipped == 1)) && exit 77
exit 0
