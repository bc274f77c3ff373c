#!/usr/bin/env bash
# Runs end-to-end cases of tests/golden/cases.txt, each in a fresh folder
# <work>/<name>, and compares the program's exit status, standard output,
# standard error and "dorvex.ets" byte for byte with the case's expected
# files. On a mismatch both sides are shown with od -c.
#
# Usage: run_case.sh [-w work] [-s system] [-p probe] [-m log] [case...] \
#            -- [prefix...] program
#   -w  where the cases' folders go (default: ./golden_work)
#   -s  the target system as CMake names it (Windows, Linux)
#   -p  the program over the recording model-access stand-in, for the rows
#       that watch its calls; without it (an installed program has the
#       real library) those rows run the program, unwatched
#   -m  the prefix runs valgrind memcheck, which writes its report to log:
#       shown when a case fails; the rows skipped under memcheck are skipped
# The words before the program are the command that runs it: an emulator
# (wine, qemu-user) or a launcher (valgrind), which must pass the program's
# status through. Without a case, every row runs. The exit status is 0 when
# every case passed or was skipped, 77 when the one case named was skipped,
# 1 when one failed, 2 for a wrong call.
#
# A Windows program writes its files and its standard streams in text mode,
# so every LF it writes arrives as CR LF: its expectation is the common one
# with each LF turned into CR LF. Where the platform changes a result for
# another reason, the case holds <file>.windows beside <file>.
set -u
export LC_ALL=C
# The program finds its libraries by its run path alone.
unset LD_LIBRARY_PATH

here=$(cd "$(dirname "$0")" && pwd)
table=$here/cases.txt
work=golden_work system="" probe="" memcheck_log=""
while (($# > 1)); do
    case $1 in
    -w) work=$2 ;;
    -s) system=$2 ;;
    -p) probe=$2 ;;
    -m) memcheck_log=$2 ;;
    *) break ;;
    esac
    shift 2
done
cases=()
while (($# > 0)) && [[ $1 != -- ]]; do
    cases+=("$1")
    shift
done
if (($# < 2)); then
    echo "usage: run_case.sh [-w work] [-s system] [-p probe] [-m log]" \
        "[case...] -- [prefix...] program" >&2
    exit 2
fi
shift
prefix=("${@:1:$#-1}")
# The cases run in folders of their own: a program's path relative to here
# is made absolute, and a bare name is left for PATH to find.
absolute() {
    case $1 in
    */*) realpath -ms "$1" ;;
    *) echo "$1" ;;
    esac
}
program=$(absolute "${!#}")
probe=$(absolute "$probe")
work=$(realpath -ms "$work")
# The setups that rows may be skipped on, as the table's skip words name them.
setups=" "
[[ $system == Windows ]] && setups+="windows "
[[ -n $memcheck_log ]] && setups+="memcheck "
# How a text-mode program's LF arrives, for sed -z, which reads a file as
# NUL-ended records, so every byte comes through; and a menu as an earlier
# run of the program on this platform left it.
text_mode="" stale="stale menu from an earlier run"$'\n'
if [[ $system == Windows ]]; then
    text_mode='s/\n/\r\n/g' stale="stale menu from an earlier run"$'\r\n'
fi

# The expected file $1 of the case, the platform's own where it has one.
golden() {
    local path=$here/$name/$1
    [[ $system == Windows && -e $path.windows ]] && path+=.windows
    echo "$path"
}

# Compares what is expected (the file $1; none: empty), as the program
# writes it, with the file $2 that the run left (none: empty); $3 names it
# in the report and $4 in the list of failures.
expect_same() {
    local want=$case_dir/expected.$4 got=$2
    : >"$want"
    [[ -e $1 ]] && sed -z "$text_mode" "$1" >"$want"
    [[ -e $got ]] || got=/dev/null
    if ! cmp -s "$want" "$got"; then
        echo "$3 differs"
        echo "  expected:"
        od -c "$want" | sed 's/^/    /'
        echo "  actual:"
        od -c "$got" | sed 's/^/    /'
        failures+=" $4"
    fi
}

has_step() {
    [[ $setup == *" $1 "* ]]
}

# Runs the case $name of the row's fields $status, $setup, $skip and $args;
# sets failures, empty when it passed. Returns 77 when the case is skipped:
# a skip word of the row names this setup, and the table gives the reason
# for one of the row's setup words there.
run_one() {
    local where step reason
    case_dir=$work/$name
    failures=""
    for where in $skip; do
        reason=""
        for step in $setup; do
            reason=$(sed -n "s/^#: $where  *$step  *//p" "$table")
            [[ -n $reason ]] && break
        done
        if [[ -z $reason ]]; then
            echo "$name: the table gives no reason to skip it on $where"
            failures=" skip"
            return 1
        elif [[ $setups == *" $where "* ]]; then
            echo "$name: skipped on $where: $reason"
            return 77
        fi
    done

    [[ -d $case_dir/readonly ]] && chmod u+w "$case_dir/readonly"
    rm -rf "$case_dir"
    mkdir -p "$case_dir"
    cp -p "$here"/../../examples/* "$here"/inputs/* "$case_dir/"
    local run_dir=$case_dir
    if has_step workdir_readonly; then
        run_dir=$case_dir/readonly
        mkdir "$run_dir"
    fi
    local wrapper=() stdout_file=$case_dir/actual.stdout
    for step in $setup; do
        case $step in
        stale_menu) printf '%s' "$stale" >"$run_dir/dorvex.ets" ;;
        menu_symlink)
            # The user's link to a menu kept elsewhere: written through,
            # kept a link.
            printf '%s' "$stale" >"$run_dir/kept_menu.ets"
            ln -s kept_menu.ets "$run_dir/dorvex.ets"
            ;;
        menu_hardlink)
            printf '%s' "$stale" >"$run_dir/dorvex.ets"
            ln "$run_dir/dorvex.ets" "$run_dir/second_name.ets"
            ;;
        menu_is_dir) mkdir "$run_dir/dorvex.ets" ;;
        menu_full) ln -s /dev/full "$run_dir/dorvex.ets" ;;
        desc_is_dir) mkdir "$case_dir/desc_dir" ;;
        desc_unreadable)
            cp "$case_dir/bus_tap.txt" "$case_dir/unreadable.txt"
            chmod 000 "$case_dir/unreadable.txt"
            ;;
        unicode_name)
            cp "$case_dir/unicode_names.txt" "$case_dir/Zürich_链路.txt"
            ;;
        huge_line)
            # The value line of the first block runs on for four megabytes;
            # the second block follows it.
            {
                printf 'Model name\t: campus\nObject name\t: huge_link\n'
                printf '\tattribute_name\t: transmitter a\n\tgroup\t: Physical\n'
                printf '\tvalue\t: campus.core.'
                head -c 4194304 /dev/zero | tr '\0' x
                printf '.pt_1_2\n'
                printf '\tattribute_name\t: transmitter b\n\tgroup\t: Physical\n'
                printf '\tvalue\t: campus.edge.switch_2.pt_3_4\n'
            } >"$case_dir/huge_line.txt"
            ;;
        file_size_limit) wrapper=(prlimit --fsize=512:512) ;;
        stdout_full) stdout_file=/dev/full ;;
        stdout_closed) stdout_file=- ;;
        workdir_readonly | probe) ;;
        *)
            echo "$name: unknown setup step '$step'"
            failures=" setup"
            return 1
            ;;
        esac
    done
    # The folder is made read-only after every other step; root reads and
    # writes whatever the permissions say, so where they must count, the
    # two capabilities that let it are dropped.
    has_step workdir_readonly && chmod a-w "$run_dir"
    if { has_step desc_unreadable || has_step workdir_readonly; } &&
        [[ $(id -u) == 0 ]]; then
        wrapper=(setpriv --inh-caps=-dac_override,-dac_read_search
            --bounding-set=-dac_override,-dac_read_search "${wrapper[@]}")
    fi
    local run=$program watch_calls=false
    if has_step probe && [[ -n $probe ]]; then
        run=$probe
        watch_calls=true
    fi
    local argv=()
    read -r -a argv <<<"$args"
    local command=("${wrapper[@]}" "${prefix[@]}" "$run" "${argv[@]}")
    if [[ $stdout_file == - ]]; then
        : >"$case_dir/actual.stdout"
        (cd "$run_dir" && exec "${command[@]}" >&- 2>"$case_dir/actual.stderr")
    else
        (cd "$run_dir" && exec "${command[@]}" >"$stdout_file" \
            2>"$case_dir/actual.stderr")
    fi
    local got=$?

    if [[ $got != "$status" ]]; then
        echo "exit status: expected $status, got $got"
        failures+=" status"
    fi
    # Both streams are compared on every case: a case without an expected
    # file expects the stream empty, whatever the status.
    expect_same "$(golden stdout)" "$case_dir/actual.stdout" \
        "standard output" stdout
    expect_same "$(golden stderr)" "$case_dir/actual.stderr" \
        "standard error" stderr
    # No expected menu means the run must not have made one: the menu's
    # name is then absent or still what the setup put there.
    local menu=$run_dir/dorvex.ets expected_menu
    expected_menu=$(golden dorvex.ets)
    if [[ -e $expected_menu ]]; then
        expect_same "$expected_menu" "$menu" dorvex.ets menu
        if has_step menu_hardlink; then
            expect_same "$expected_menu" "$run_dir/second_name.ets" \
                second_name.ets second_name
        fi
    elif has_step menu_is_dir; then
        if [[ ! -d $menu || -L $menu ]]; then
            echo "dorvex.ets is no longer the directory the case made"
            failures+=" menu"
        fi
    elif ! has_step menu_full && [[ -e $menu || -L $menu ]]; then
        echo "dorvex.ets was written, but the case expects none"
        failures+=" menu"
    fi
    if has_step menu_symlink && [[ ! -L $menu ]]; then
        echo "dorvex.ets is no longer the link the case made"
        failures+=" link"
    fi
    local left
    left=$(find "$run_dir" -maxdepth 1 -name '.dorvex.ets.*')
    if [[ -n $left ]]; then
        echo "left behind: $left"
        failures+=" temporary"
    fi
    if $watch_calls; then
        printf 'Tiq_Init(2, 0, 0)\n' >"$case_dir/calls"
        expect_same "$case_dir/calls" "$case_dir/tiq_init.calls" \
            "model-access calls" calls
    fi
    has_step workdir_readonly && chmod u+w "$run_dir"

    if [[ -n $failures ]]; then
        if [[ -n $memcheck_log && -e $memcheck_log ]]; then
            echo "memcheck's report ($memcheck_log):"
            cat "$memcheck_log"
        fi
        echo "case $name failed:$failures"
        echo "command: ${command[*]} (in $run_dir)"
        return 1
    fi
    return 0
}

# The rows of the table, each "name|status|setup|skip|arguments" without
# the blanks that line the columns up.
rows=$(sed -e '/^[[:space:]]*#/d' -e '/^[[:space:]]*$/d' \
    -e 's/[[:space:]]*|[[:space:]]*/|/g' -e 's/[[:space:]]*$//' "$table")
((${#cases[@]} > 0)) || mapfile -t cases < <(cut -d'|' -f1 <<<"$rows")
failed=()
skipped=0
for name in "${cases[@]}"; do
    row=$(awk -F'|' -v name="$name" '$1 == name' <<<"$rows")
    if [[ -z $row ]]; then
        echo "$name: no such case in $table"
        failed+=("$name")
        continue
    fi
    IFS='|' read -r _ status setup skip args <<<"$row"
    setup=" $setup "
    # A program that fails every case would bury the log: the first few
    # failures are shown whole, the rest by name.
    if ((${#failed[@]} < 3)); then
        run_one
    else
        run_one >/dev/null
    fi
    result=$?
    if ((result == 77)); then
        skipped=$((skipped + 1))
    elif ((result != 0)); then
        failed+=("$name")
    else
        echo "$name: passed"
    fi
done
if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}"
    exit 1
fi
if ((${#cases[@]} == 1 && skipped == 1)); then
    exit 77
fi
exit 0
