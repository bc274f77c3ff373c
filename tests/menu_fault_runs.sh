#!/usr/bin/env bash
# Fails each system call of the menu's write in turn, once, with each of the
# reasons a file system, a device or the process's limits give, on every
# path a run can take: a replaced menu (with an unnamed and with a named
# temporary file, and on a file system without inode flags), a new menu, a
# menu written in place through a second name, and one written in place
# after its rename was refused. Whatever fails, the run must not claim a
# menu it did not write whole, must keep the old menu wherever it was not
# writing it in place, must report the reason it failed for, must never
# name a temporary file, and must leave nothing beside the menu. A write
# or a lock that a signal interrupted is tried again; a failed write, or a
# failed close of a file that was written, fails the run; a lock that fails
# for a reason other than "no locks here" is not taken for one. Then
# SIGTERM comes at each call in turn: the menu is the old one or the new
# one, whole, and nothing is left beside it.
# The sweep fails too where it cannot have tried what it says: where a
# path's run does not make the calls of that path, where a fault it asked
# for was not injected, or where no fault failed a run of a path.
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
# The loader cuts a preload's path at a space, and the build tree's path may
# hold one; a bare name is looked for along the library path instead, which
# takes spaces.
cp "$preload" fault_preload.so
preload=fault_preload.so
export LD_LIBRARY_PATH=$PWD${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
cp "$desc" desc.txt
# Every name the folders hold, hidden ones too, is seen by the checks.
shopt -s nullglob extglob
failures=0
reasons=(ENOSPC EIO EDQUOT EPERM EACCES EINTR EFBIG EXDEV EBUSY EMFILE
    ENOTTY EOPNOTSUPP ENOLCK EINVAL EAGAIN)
# The system's text for each reason, as a report gives it.
declare -A reason_text
for reason in "${reasons[@]}"; do
    reason_text[$reason]=$(LC_ALL=C perl -MErrno \
        -e '$! = &{"Errno::$ARGV[0]"}(); print "$!"' "$reason")
done

fail() {
    echo "FAILED $*"
    failures=$((failures + 1))
}

# run <folder> <rules> [<call log>]: the program in the folder with the
# faults; status in $status, and the log of its calls in $calls. The shell's
# own note of a run that a signal ended goes nowhere.
run() {
    local log=${3:-}
    [[ -n $log ]] && rm -f "$log"
    { (cd "$1" && DORVEX_FAIL="$2" DORVEX_CALLS="$log" LD_PRELOAD="$preload" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        exec "$program" obj_desc_file ../desc.txt -link_type duplex_link) \
        >/dev/null 2>"$1.stderr"; } 2>/dev/null
    status=$?
    calls=
    if [[ -n $log && -f $log ]]; then
        IFS= read -r -d '' calls <"$log"
        calls=$'\n'$calls
    fi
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

# The inode that a name leads to, or 0.
inode_of() {
    stat -L -c %i "$1" 2>/dev/null || echo 0
}

mkdir expected
run expected ""
new_menu=$(bytes_of expected/dorvex.ets)
# Longer than the new menu, so that a write in place must cut its tail.
printf 'old menu, line %d\n' {1..100} >old_menu
old_menu=$(bytes_of old_menu)

# set_up <state> <folder>: the old state of the folder.
set_up() {
    rm -rf "$2"
    mkdir "$2"
    case $1 in
    old) printf '%s' "$old_menu" >"$2/dorvex.ets" ;;
    linked)
        printf '%s' "$old_menu" >"$2/kept.ets"
        ln "$2/kept.ets" "$2/dorvex.ets"
        ;;
    esac
}

# reset <state> <folder>: the same, by the shell's own writes where the
# folder holds what the last run left, as the runs are many.
reset() {
    local names=("$2"/.[!.]* "$2"/*)
    case $1 in
    old)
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
    none) [[ -d $2 ]] && ((${#names[@]} == 0)) && return ;;
    esac
    set_up "$1" "$2"
}

# Whether the log holds a line for the call: "call" by its name, ":kind"
# by what it was for, "call:kind" by both.
log_has() {
    local call=${2%%:*} kind=
    [[ $2 == *:* ]] && kind=${2#*:}
    local c n k o
    while read -r c n k o; do
        if [[ (-z $call || $c == "$call") && (-z $kind || $k == "$kind") ]]; then
            return 0
        fi
    done <"$1"
    return 1
}

# check_left <state> <folder> <what was done>: what every run must leave
# beside the menu, whatever came.
check_left() {
    local state=$1 dir=$2 current=$3
    local left=("$dir"/.[!.]* "$dir"/*)
    local report stays=
    report=$(bytes_of "$dir.stderr")
    local keep=1
    [[ $state == linked ]] && keep=2
    [[ $state == none && ! -e $dir/dorvex.ets ]] && keep=0
    # A name that cannot be removed stays, and the run says so, naming it;
    # no other report names a temporary file.
    if [[ $current == *" unlink:"* && $status == 1 ]] && ((${#left[@]} > keep)); then
        stays=$(printf '%s\n' "${left[@]##*/}" | grep '^\.dorvex\.ets\.')
        [[ -n $stays && $report == *"$stays: "* ]] ||
            fail "$current: the report does not name ${stays:-the file that stays}"
    elif [[ $report == *.dorvex.ets.* ]]; then
        fail "$current: the report names a temporary file"
    fi
    if ((${#left[@]} != keep)) && [[ -z $stays ]]; then
        fail "$current: left behind: ${left[*]}"
    fi
}

# path           | old state | rules that every run of the path has
#                | what a run without other faults does to the menu
#                | calls that such a run must make
paths=(
    "replace        | old    |                                 | replaced | write rename close:written"
    "named          | old    | access:ENOENT                   | replaced | open:new write rename close:written"
    "new            | none   |                                 | new      | open write rename close:written"
    "linked         | linked |                                 | in_place | :lock write ftruncate close:written"
    "refused        | old    | rename:EXDEV                    | in_place | rename :lock write ftruncate close:written"
    "no_flags       | old    | ioctl:ENOTTY:*                  | replaced | ioctl:getflags write rename close:written"
    "no_flags_named | old    | access:ENOENT,ioctl:EOPNOTSUPP:* | replaced | ioctl:getflags write rename close:written"
)
sweeps=0
whole=0
refused_runs=0
signal_runs=0

# check_clean_run: the calls that a run of the path makes, each with its
# count and what it was for, into $clean_log, and what such a run does to
# the menu, as the path's row says.
check_clean_run() {
    local old_inode new_inode call
    set_up "$state" "clean_$path"
    old_inode=$(inode_of "clean_$path/dorvex.ets")
    run "clean_$path" "$base" "$clean_log"
    ((status == 0)) || fail "$path: a run without faults ended with $status"
    [[ -s $clean_log ]] || fail "$path: no call of the run was seen"
    touch "$clean_log"
    for call in $needed; do
        log_has "$clean_log" "$call" || fail "$path: no call $call was seen"
    done
    new_inode=$(inode_of "clean_$path/dorvex.ets")
    case $plan in
    replaced) [[ $old_inode != "$new_inode" ]] ;;
    in_place) [[ $old_inode == "$new_inode" ]] ;;
    new) [[ $new_inode != 0 ]] ;;
    esac || fail "$path: a run without faults did not do: $plan"
    [[ $(bytes_of "clean_$path/dorvex.ets") == "$new_menu" ]] ||
        fail "$path: a run without faults did not write the new menu"
}

# check_outcome: what every faulted run must end with: the new menu whole
# and status 0, or a report that gives the injected reason and status 1,
# with the old menu kept wherever the run was not writing it in place.
check_outcome() {
    local report
    report=$(bytes_of "$dir.stderr")
    [[ $calls == *$'\n'"$call $nth "+([a-z-])" $reason"$'\n'* ]] ||
        fail "$current: the fault was not injected"
    if ((status == 0)); then
        whole=$((whole + 1))
        [[ $(bytes_of "$menu") == "$new_menu" ]] ||
            fail "$current: status 0, but the menu is not the new one"
    elif ((status == 1)); then
        refused_runs=$((refused_runs + 1))
        path_failed=1
        [[ $report == "tavrik: error 1"* ]] ||
            fail "$current: status 1 without a report"
        [[ $report == *"${reason_text[$reason]}"* ]] ||
            fail "$current: the report does not give the reason"
        case $state in
        old)
            [[ $(bytes_of "$menu") == "$old_menu" || $plan == in_place ]] ||
                fail "$current: the old menu is lost"
            ;;
        none)
            [[ ! -e $menu ]] || fail "$current: a menu was left"
            ;;
        esac
    else
        fail "$current: status $status"
    fi
}

# check_rule: what some calls' faults must do to the run. The new file's
# making, naming and rename refused for the name's or the folder's sake
# turn into a write in place; a full disk or a device's fault there never
# does, since a write in place would cut the old menu on the same disk.
check_rule() {
    local retried=0
    [[ $calls == *$'\n'"$call $((nth + 1)) "* ]] && retried=1
    case $call:$kind:$reason in
    write:*:EINTR | *:lock:EINTR | *:lock:EAGAIN)
        ((status == 0 && retried)) ||
            fail "$current: an interrupted call was not tried again"
        ;;
    write:*)
        ((status == 1)) || fail "$current: a failed write was not reported"
        ;;
    close:written:EINTR) ;;
    close:written:*)
        ((status == 1)) ||
            fail "$current: a failed close of the written file was not reported"
        ;;
    *:lock:ENOLCK | *:lock:EOPNOTSUPP | *:lock:EINVAL)
        ((status == 0)) ||
            fail "$current: a file system without locks failed the run"
        ;;
    *:lock:*)
        ((status == 1 || retried)) ||
            fail "$current: a failed lock was taken for no locks"
        ;;
    open:new:EPERM | open:new:EACCES | open:new:EMFILE | linkat:*:EPERM | \
        linkat:*:EACCES | rename:*:EPERM | rename:*:EACCES | rename:*:EXDEV | \
        rename:*:EBUSY)
        ((status == 0)) ||
            fail "$current: a new file refused for the name's sake failed the run"
        ;;
    open:new:ENOSPC | open:new:EDQUOT | open:new:EIO | linkat:*:ENOSPC | \
        linkat:*:EDQUOT | linkat:*:EIO | rename:*:ENOSPC | rename:*:EDQUOT | \
        rename:*:EIO)
        if [[ $state == old && $plan == replaced ]] && ((status == 0)); then
            [[ $(inode_of "$menu") != "$old_inode" ]] ||
                fail "$current: a full disk turned into a write in place"
        fi
        ;;
    esac
}

# sweep_faults: each call of the clean run failed in turn, once, with each
# reason.
sweep_faults() {
    local nth outcome
    path_failed=0
    while read -r call nth kind outcome; do
        [[ $outcome == - ]] || continue
        for reason in "${reasons[@]}"; do
            current="$path $call:$reason:$nth"
            reset "$state" "$dir"
            old_inode=$(inode_of "$menu")
            run "$dir" "${base:+$base,}$call:$reason:$nth" "$log"
            sweeps=$((sweeps + 1))
            check_outcome
            check_rule
            check_left "$state" "$dir" "$current"
        done
    done <"$clean_log"
    ((path_failed)) || fail "$path: no fault made a run fail"
}

# sweep_signals: SIGTERM at each call of the clean run: the run ends by it
# or writes the menu whole.
sweep_signals() {
    local nth kind outcome menu_now
    while read -r call nth kind outcome; do
        [[ $outcome == - ]] || continue
        current="$path $call:SIGTERM:$nth"
        reset "$state" "$dir"
        run "$dir" "${base:+$base,}$call:SIGTERM:$nth" "$log"
        signal_runs=$((signal_runs + 1))
        [[ $calls == *$'\n'"$call $nth "+([a-z-])" SIGTERM"$'\n'* ]] ||
            fail "$current: the signal was not raised"
        ((status == 0 || status == 128 + 15)) || fail "$current: status $status"
        menu_now=$(bytes_of "$menu")
        case $state:$plan in
        old:replaced)
            [[ $menu_now == "$old_menu" || $menu_now == "$new_menu" ]] ||
                fail "$current: the menu is neither the old one nor the new one"
            ;;
        none:*)
            [[ $menu_now == "<missing>" || $menu_now == "$new_menu" ]] ||
                fail "$current: the menu is there but not whole"
            ;;
        esac
        check_left "$state" "$dir" "$current"
    done <"$clean_log"
}

for row in "${paths[@]}"; do
    IFS='|' read -r path state base plan needed <<<"$row"
    read -r path <<<"$path"
    read -r state <<<"$state"
    read -r base <<<"$base"
    read -r plan <<<"$plan"
    clean_log=$PWD/calls_$path
    dir=run_$path
    log=$PWD/calls_run
    menu=$dir/dorvex.ets
    [[ $state == linked ]] && menu=$dir/kept.ets
    check_clean_run
    sweep_faults
    sweep_signals
done

echo "$sweeps faults: $whole runs wrote the menu whole, $refused_runs failed;" \
    "$signal_runs signals"
if ((failures > 0)); then
    exit 1
fi
echo "all checks passed"
