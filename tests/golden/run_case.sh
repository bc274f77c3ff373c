#!/usr/bin/env bash
# Runs end-to-end cases of tests/golden/cases.txt, each in a fresh folder
# <work>/<name>, and compares the program's exit status, standard output,
# standard error and "dorvex.ets" byte for byte with the case's expected
# files. On a mismatch both sides are shown with od -c.
#
# Usage: run_case.sh [option...] <program> [<case>...]
#   --work <dir>          where the cases' folders go (default: ./golden_work)
#   --probe <program>     the program over the recording model-access
#                         stand-in, for the rows that watch its calls;
#                         without it (an installed program has the real
#                         library) those rows run <program>, unwatched
#   --system <name>       the target system as CMake names it (Windows, Linux)
#   --emulator <word>     a word of the command that runs a cross-built
#                         program (wine, qemu-user), once per word
#   --launcher <word>     a word of a command put in front of the program
#                         (valgrind and its options), once per word; it must
#                         pass the program's status through
#   --launcher-log <file> the launcher's report, shown when a case fails
# Without a case, every row runs. The exit status is 0 when every case
# passed or was skipped, 77 when the one case named was skipped, 1 else.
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
source_dir=$(cd "$here/../.." && pwd)
table=$here/cases.txt

work=$PWD/golden_work
probe=""
system=""
emulator=()
launcher=()
launcher_log=""
while (($# > 0)); do
    case $1 in
    --work) work=$2 ;;
    --probe) probe=$2 ;;
    --system) system=$2 ;;
    --emulator) emulator+=("$2") ;;
    --launcher) launcher+=("$2") ;;
    --launcher-log) launcher_log=$2 ;;
    --*)
        echo "run_case.sh: unknown option $1" >&2
        exit 2
        ;;
    *) break ;;
    esac
    if (($# < 2)); then
        echo "run_case.sh: $1 needs a value" >&2
        exit 2
    fi
    shift 2
done
if (($# < 1)); then
    echo "usage: run_case.sh [option...] <program> [<case>...]" >&2
    exit 2
fi
program=$1
shift
# The cases run in folders of their own: a program's path relative to here
# is made absolute, and a bare name is left for PATH to find.
absolute() {
    case $1 in
    /* | "") echo "$1" ;;
    */*) echo "$PWD/$1" ;;
    *) echo "$1" ;;
    esac
}
program=$(absolute "$program")
probe=$(absolute "$probe")
if [[ $work != /* ]]; then
    work=$PWD/$work
fi

# The rows of the table, each "name|status|setup|arguments" without the
# blanks that line the columns up.
rows() {
    sed -e '/^[[:space:]]*#/d' -e '/^[[:space:]]*$/d' \
        -e 's/[[:space:]]*|[[:space:]]*/|/g' -e 's/[[:space:]]*$//' "$table"
}

# The text of file $1 as a text-mode program writes it, on standard output.
# sed -z reads the file as NUL-ended records, so every byte comes through.
text_mode() {
    if [[ $system == Windows ]]; then
        sed -z 's/\n/\r\n/g' "$1"
    else
        cat "$1"
    fi
}

# The expected file $2 of case $1, the platform's own where it has one; no
# output when the case has none.
expected_file() {
    local path=$source_dir/tests/golden/$1/$2
    if [[ $system == Windows && -e $path.windows ]]; then
        path=$path.windows
    fi
    if [[ -e $path ]]; then
        echo "$path"
    fi
}

# Compares what is expected (the file $1, or nothing: empty) with the file
# $2 that the run left (none: empty); $3 names it in the report and $4 in
# the list of failures.
expect_same() {
    local want=$case_dir/expected.$4 got=$2
    : >"$want"
    if [[ -n $1 ]]; then
        text_mode "$1" >"$want"
    fi
    if [[ ! -e $got ]]; then
        got=/dev/null
    fi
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
    [[ " $setup " == *" $1 "* ]]
}

# Says why the case of the setup words in $setup is skipped, or nothing
# where it runs: where a row wants the platform's help and the platform, or
# the launcher, cannot give it.
skip_reason() {
    local step
    for step in $setup; do
        if [[ $system == Windows ]]; then
            case $step in
            menu_symlink | menu_hardlink)
                echo "a link looks to the program there like the file it leads to"
                return
                ;;
            file_size_limit)
                echo "it has no file-size limit"
                return
                ;;
            stdout_full | stdout_closed)
                echo "it has no full device, and its console program gets no closed standard output"
                return
                ;;
            menu_full)
                echo "it has no device that is always full"
                return
                ;;
            desc_unreadable | workdir_readonly)
                # Root's permissions are made to count by dropping its
                # capabilities, and under wine the program reads and
                # writes through them anyway.
                echo "permissions are not made to count there"
                return
                ;;
            esac
        fi
        if [[ $step == stdout_closed && ${#launcher[@]} -gt 0 ]]; then
            echo "the launcher's own log file would take the closed standard output"
            return
        fi
    done
}

# Runs the case named $1 with the row's fields $2 (status), $3 (setup) and
# $4 (arguments); sets failures, empty when it passed. Returns 77 when the
# case is skipped.
run_one() {
    local name=$1 status=$2 args=$4
    setup=$3
    case_dir=$work/$name
    failures=""

    local reason
    reason=$(skip_reason)
    if [[ -n $reason ]]; then
        echo "$name: skipped${system:+ on $system}: $reason"
        return 77
    fi

    if [[ -d $case_dir/readonly ]]; then
        chmod u+w "$case_dir/readonly"
    fi
    rm -rf "$case_dir"
    mkdir -p "$case_dir"
    cp -p "$source_dir"/examples/* "$source_dir"/tests/golden/inputs/* \
        "$case_dir/"

    local run_dir=$case_dir
    if has_step workdir_readonly; then
        run_dir=$case_dir/readonly
        mkdir "$run_dir"
    fi
    # As an earlier run of the program on this platform left it.
    local stale="stale menu from an earlier run"$'\n'
    if [[ $system == Windows ]]; then
        stale="stale menu from an earlier run"$'\r\n'
    fi
    local wrapper=() stdout_file=$case_dir/actual.stdout close_stdout=false
    local step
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
            cp "$source_dir/examples/bus_tap.txt" "$case_dir/unreadable.txt"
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
        stdout_closed) close_stdout=true ;;
        workdir_readonly | probe) ;;
        *)
            echo "$name: unknown setup step '$step'"
            failures=" setup"
            return 1
            ;;
        esac
    done
    # The folder is made read-only after every other step.
    if has_step workdir_readonly; then
        chmod a-w "$run_dir"
    fi

    # Root reads and writes whatever the permissions say: the two
    # capabilities that let it are dropped where permissions must count.
    local without_override=()
    if { has_step desc_unreadable || has_step workdir_readonly; } &&
        [[ $(id -u) == 0 ]]; then
        without_override=(setpriv
            --inh-caps=-dac_override,-dac_read_search
            --bounding-set=-dac_override,-dac_read_search)
    fi

    local run=$program watch_calls=false
    if has_step probe && [[ -n $probe ]]; then
        run=$probe
        watch_calls=true
    fi

    local argv=()
    read -r -a argv <<<"$args"
    local command=("${without_override[@]}" "${wrapper[@]}" "${emulator[@]}"
        "${launcher[@]}" "$run" "${argv[@]}")
    local got
    if $close_stdout; then
        : >"$case_dir/actual.stdout"
        (cd "$run_dir" && exec "${command[@]}" >&- 2>"$case_dir/actual.stderr")
    else
        (cd "$run_dir" && exec "${command[@]}" >"$stdout_file" \
            2>"$case_dir/actual.stderr")
    fi
    got=$?

    if [[ $got != "$status" ]]; then
        echo "exit status: expected $status, got $got"
        failures+=" status"
    fi
    # Standard error is compared on every case: a case without an expected
    # file expects it empty, whatever the status.
    expect_same "$(expected_file "$name" stdout)" "$case_dir/actual.stdout" \
        "standard output" stdout
    expect_same "$(expected_file "$name" stderr)" "$case_dir/actual.stderr" \
        "standard error" stderr

    # No expected menu means the run must not have made one: the menu's
    # name is then absent or still what the setup put there.
    local menu=$run_dir/dorvex.ets expected_menu
    expected_menu=$(expected_file "$name" dorvex.ets)
    if [[ -n $expected_menu ]]; then
        expect_same "$expected_menu" "$menu" dorvex.ets menu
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
    if has_step menu_hardlink && [[ -n $expected_menu ]]; then
        expect_same "$expected_menu" "$run_dir/second_name.ets" \
            second_name.ets second_name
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

    if has_step workdir_readonly; then
        chmod u+w "$run_dir"
    fi

    if [[ -n $failures ]]; then
        if [[ -n $launcher_log && -e $launcher_log ]]; then
            echo "launcher's report ($launcher_log):"
            cat "$launcher_log"
        fi
        echo "case $name failed:$failures"
        echo "command: ${command[*]} (in $run_dir)"
        return 1
    fi
    return 0
}

all_rows=$(rows)
if (($# == 0)); then
    mapfile -t names < <(cut -d'|' -f1 <<<"$all_rows")
    set -- "${names[@]}"
fi
failed=()
skipped=0
for name in "$@"; do
    row=$(awk -F'|' -v name="$name" '$1 == name' <<<"$all_rows")
    if [[ -z $row ]]; then
        echo "$name: no such case in $table"
        failed+=("$name")
        continue
    fi
    IFS='|' read -r _ status setup args <<<"$row"
    # A program that fails every case would bury the log: the first few
    # failures are shown whole, the rest by name.
    if ((${#failed[@]} < 3)); then
        run_one "$name" "$status" "$setup" "$args"
    else
        run_one "$name" "$status" "$setup" "$args" >/dev/null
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
if (($# == 1 && skipped == 1)); then
    exit 77
fi
exit 0
