#!/usr/bin/env bash
# Fails each system call of the menu's write in turn, once, with each of the
# reasons a file system, a device or the process's limits give, on every
# path a run can take: a replaced menu (with an unnamed and with a named
# temporary file), a new menu, a menu written in place through a second
# name, and one written in place after its rename was refused. Whatever
# fails, the run must not claim a menu it did not write whole, must keep
# the old menu wherever it was not writing it in place, must never name a
# temporary file, and must leave nothing beside the menu.
# Usage: menu_fault_runs.sh <work folder> <description> <fault preload> \
#            <program>
set -u
work=$1
desc=$(realpath "$2")
preload=$(realpath "$3")
program=$(realpath "$4")
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
# The loader reads a preload's path up to a space, and the build tree's path
# may hold one.
cp "$preload" fault_preload.so
preload=$PWD/fault_preload.so
cp "$desc" desc.txt
# Every name the folders hold, hidden ones too, is seen by the checks.
shopt -s nullglob
failures=0
reasons=(ENOSPC EIO EDQUOT EPERM EACCES EINTR EFBIG EXDEV EBUSY EMFILE)

fail() {
    echo "FAILED $*"
    failures=$((failures + 1))
}

# run <folder> <rules> [<call log>]: the program in the folder with the
# faults; status in $status.
run() {
    (cd "$1" && DORVEX_FAIL="$2" DORVEX_CALLS="${3:-}" LD_PRELOAD="$preload" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        exec "$program" obj_desc_file ../desc.txt -link_type duplex_link) \
        >/dev/null 2>"$1.stderr"
    status=$?
}

# The whole of a file, read by the shell itself, as each run's checks are
# many; "<missing>" where there is none.
bytes_of() {
    if [[ -f $1 ]]; then
        IFS= read -r -d '' content <"$1"
        printf '%s' "$content"
    else
        printf '<missing>'
    fi
}

mkdir expected
run expected ""
new_menu=$(bytes_of expected/dorvex.ets)
# Longer than the new menu, so that a write in place must cut its tail.
printf 'old menu, line %d\n' {1..100} >old_menu
old_menu=$(bytes_of old_menu)

# set_up <path> <folder>: the old state of the folder for the path.
set_up() {
    rm -rf "$2"
    mkdir "$2"
    case $1 in
    replace | named | refused) printf '%s' "$old_menu" >"$2/dorvex.ets" ;;
    linked)
        printf '%s' "$old_menu" >"$2/kept.ets"
        ln "$2/kept.ets" "$2/dorvex.ets"
        ;;
    esac
}

# reset <path> <folder>: the same, by the shell's own writes where the
# folder holds what the path leaves, as the runs are many.
reset() {
    local names=("$2"/.[!.]* "$2"/*)
    case $1 in
    replace | named | refused)
        if ((${#names[@]} == 1)) && [[ -f $2/dorvex.ets && ! -L $2/dorvex.ets ]]; then
            printf '%s' "$old_menu" >"$2/dorvex.ets"
            return
        fi
        ;;
    linked)
        if ((${#names[@]} == 2)) && [[ $2/dorvex.ets -ef $2/kept.ets ]]; then
            printf '%s' "$old_menu" >"$2/kept.ets"
            return
        fi
        ;;
    new) [[ -d $2 ]] && ((${#names[@]} == 0)) && return ;;
    esac
    set_up "$1" "$2"
}

# path      | rules that every run of the path has
paths=(
    "replace|"
    "named|access:ENOENT"
    "new|"
    "linked|"
    "refused|rename:EXDEV"
)
sweeps=0
whole=0
refused_runs=0
for row in "${paths[@]}"; do
    path=${row%%|*}
    base=${row#*|}
    # The calls that a run of the path makes, each with its count.
    set_up "$path" "clean_$path"
    run "clean_$path" "$base" "$PWD/calls_$path"
    ((status == 0)) || fail "$path: a run without faults ended with $status"
    while read -r call nth; do
        [[ ,$base, == *",$call:"* && $nth == 1 ]] && continue
        for reason in "${reasons[@]}"; do
            current="$path $call:$reason:$nth"
            dir=run_$path
            reset "$path" "$dir"
            run "$dir" "${base:+$base,}$call:$reason:$nth"
            sweeps=$((sweeps + 1))
            menu=$dir/dorvex.ets
            [[ $path == linked ]] && menu=$dir/kept.ets
            left=("$dir"/.[!.]* "$dir"/*)
            report=$(bytes_of "$dir.stderr")
            if ((status == 0)); then
                whole=$((whole + 1))
                [[ $(bytes_of "$menu") == "$new_menu" ]] ||
                    fail "$current: status 0, but the menu is not the new one"
            elif ((status == 1)); then
                refused_runs=$((refused_runs + 1))
                [[ $report == "tavrik: error 1"* ]] ||
                    fail "$current: status 1 without a report"
                case $path in
                replace | named)
                    [[ $(bytes_of "$menu") == "$old_menu" ]] ||
                        fail "$current: the old menu is lost"
                    ;;
                new)
                    [[ ! -e $menu ]] || fail "$current: a menu was left"
                    ;;
                esac
            else
                fail "$current: status $status"
            fi
            # A name that cannot be removed stays, and the run says so,
            # naming it; no other report names a temporary file.
            keep=1
            [[ $path == linked ]] && keep=2
            [[ $path == new && $status == 1 ]] && keep=0
            stays=
            if [[ $call == unlink && $status == 1 ]] && ((${#left[@]} > keep)); then
                stays=$(printf '%s\n' "${left[@]##*/}" | grep '^\.dorvex\.ets\.')
                [[ -n $stays && $report == *"$stays: "* ]] ||
                    fail "$current: the report does not name ${stays:-the file that stays}"
            elif [[ $report == *.dorvex.ets.* ]]; then
                fail "$current: the report names a temporary file"
            fi
            if ((${#left[@]} != keep)) && [[ -z $stays ]]; then
                fail "$current: left behind: ${left[*]}"
            fi
        done
    done <"calls_$path"
done

echo "$sweeps faults: $whole runs wrote the menu whole, $refused_runs failed"
if ((failures > 0)); then
    exit 1
fi
echo "all checks passed"
