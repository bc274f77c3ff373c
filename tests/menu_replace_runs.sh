#!/usr/bin/env bash
# Runs the real program as a GUI or "make -j" does, many at once in one
# directory, and checks that the menu is always replaced whole: every
# concurrent round ends with exactly one of the menus the runs wrote, a
# reader never sees a partial menu, and neither SIGTERM nor a full file
# system leaves a cut menu or a temporary file behind.
# Usage: menu_replace_runs.sh <work directory> [<emulator>...] <program>
set -u
# shellcheck source=menu_runs_describe.sh
source "$(dirname "${BASH_SOURCE[0]}")/menu_runs_describe.sh"
work=$1
program=("${@:2}")
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failures=0
skipped=()

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# What a file holds, for a failure's report: its size and first line.
what_is() {
    echo "$(wc -c <"$1") bytes from \"$(head -n 1 "$1" | cut -c 1-60)\""
}

# A part that cannot run here; the other parts still do.
skip() {
    echo "skipped: $*"
    skipped+=("$*")
}


# The menu a lone run writes for description <n>, kept as expected/<n>.
expect_menu() {
    mkdir -p "alone_$1"
    (cd "alone_$1" && "${program[@]}" obj_desc_file "../desc_$1.txt" \
        -link_type duplex_link) || fail "lone run on desc_$1.txt"
    mv "alone_$1/dorvex.ets" "expected/$1"
    rmdir "alone_$1"
}

# Nothing but the menu may remain of the runs in <dir>.
no_leftovers() {
    local left
    left=$(find "$1" -maxdepth 1 -name '.dorvex.ets.*' | head -3)
    [[ -z $left ]] || fail "left behind in $1: $left"
}

mkdir expected shared
runs=60
for ((n = 1; n <= runs; n++)); do
    # Different sizes, each more than one buffer of the stream.
    describe "$n" $((100 + 7 * n)) >"desc_$n.txt"
    expect_menu "$n"
done

# side_by_side <folder> <menu> <round> <first> <count>: runs the program in
# the folder on desc_<first + 1>.txt to desc_<first + count>.txt all at
# once; the menu must then be exactly one of their whole menus.
side_by_side() {
    local dir=$1 menu=$2 what=$3 first=$4 count=$5 pids=() pid n matched=0
    for ((n = first + 1; n <= first + count; n++)); do
        (cd "$dir" && exec "${program[@]}" obj_desc_file "../desc_$n.txt" \
            -link_type duplex_link) &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || fail "$what: a run ended with status $?"
    done
    for ((n = first + 1; n <= first + count; n++)); do
        if cmp -s "$menu" "expected/$n"; then
            matched=$((matched + 1))
        fi
    done
    ((matched == 1)) || fail "$what: the menu is $matched of the runs'" \
        "whole menus, not one: $(what_is "$menu")"
}

# Concurrent rounds: the menu is replaced, and is the whole menu of one of
# the runs.
for round in 1 2 3 4 5; do
    side_by_side shared shared/dorvex.ets "round $round" 0 "$runs"
    no_leftovers shared
done

# Where the menu is written in place (a second name, a symbolic link), runs
# side by side take turns: the menu ends as one run's whole menu, never one
# run's text over the tail of another's.
# Menus of some hundred kilobytes, each of another length, so that the
# writes of runs side by side overlap.
for ((n = 1; n <= 8; n++)); do
    describe "$((200 + n))" $((1000 + 1500 * n)) >"desc_$((200 + n)).txt"
    expect_menu "$((200 + n))"
done
for kind in hard_link symlink; do
    mkdir "in_place_$kind"
    : >"in_place_$kind/kept.ets"
    if [[ $kind == hard_link ]]; then
        ln "in_place_$kind/kept.ets" "in_place_$kind/dorvex.ets"
    else
        ln -s kept.ets "in_place_$kind/dorvex.ets"
    fi
    for round in 1 2 3 4; do
        side_by_side "in_place_$kind" "in_place_$kind/kept.ets" \
            "$kind round $round" 200 8
    done
    no_leftovers "in_place_$kind"
done

# A reader's flock on a menu written in place holds no run up, however
# long it is held: runs wait only for each other.
if command -v flock >/dev/null; then
    mkdir in_place_flock
    : >in_place_flock/kept.ets
    ln in_place_flock/kept.ets in_place_flock/dorvex.ets
    flock -x in_place_flock/kept.ets sleep 30 &
    holder=$!
    sleep 0.2
    side_by_side in_place_flock in_place_flock/kept.ets "flock held" 200 8
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    no_leftovers in_place_flock
else
    echo "skipped: no flock(1) (util-linux) for a reader's lock"
fi

# A reader looking while two big menus take turns sees one or the other.
describe 1001 30000 >big_a.txt
describe 1002 29000 >big_b.txt
mkdir readers
(cd readers && "${program[@]}" obj_desc_file ../big_a.txt -link_type duplex_link)
cp readers/dorvex.ets expected/big_a
(cd readers && "${program[@]}" obj_desc_file ../big_b.txt -link_type duplex_link)
cp readers/dorvex.ets expected/big_b
(
    cd readers || exit 1
    for turn in 1 2 3 4 5 6 7 8; do
        "${program[@]}" obj_desc_file ../big_a.txt -link_type duplex_link
        "${program[@]}" obj_desc_file ../big_b.txt -link_type duplex_link
    done
) &
writer=$!
looks=0
partial=0
while kill -0 "$writer" 2>/dev/null; do
    cat readers/dorvex.ets >look 2>/dev/null
    looks=$((looks + 1))
    if ! cmp -s look expected/big_a && ! cmp -s look expected/big_b; then
        ((partial > 0)) || cp look first_partial
        partial=$((partial + 1))
    fi
done
wait "$writer" || fail "a writer run failed"
((partial == 0)) || fail "$partial of $looks looks saw a partial menu," \
    "the first $(what_is first_partial)"
no_leftovers readers

# SIGTERM at any moment: the run either finished or ended by the signal,
# and the menu is the old one or the new one, whole.
mkdir killed
printf 'old menu\n' >expected/old
for delay in 0.005 0.02 0.05 0.1 0.2; do
    cp expected/old killed/dorvex.ets
    (cd killed && exec "${program[@]}" obj_desc_file ../big_a.txt \
        -link_type duplex_link) &
    pid=$!
    sleep "$delay"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    ((status == 0 || status == 128 + 15)) ||
        fail "SIGTERM after ${delay}s: status $status"
    cmp -s killed/dorvex.ets expected/old ||
        cmp -s killed/dorvex.ets expected/big_a ||
        fail "SIGTERM after ${delay}s: the menu is cut:" \
            "$(what_is killed/dorvex.ets)"
    no_leftovers killed
done

# A real full file system: a small tmpfs in a private mount namespace,
# where root may make one.
if [[ $(id -u) == 0 ]] && unshare -m true 2>/dev/null; then
    mkdir full
    cp expected/old full/dorvex.ets
    unshare -m sh -c '
        mount -t tmpfs -o size=64k tmpfs full || exit 99
        cp expected/old full/dorvex.ets
        cd full && "$@" obj_desc_file ../big_a.txt -link_type duplex_link \
            2>../full.stderr
        status=$?
        cmp -s dorvex.ets ../expected/old || exit 98
        [ "$(ls -A)" = dorvex.ets ] || exit 97
        exit $status' sh "${program[@]}"
    status=$?
    if ((status == 99)); then
        skip "full tmpfs: no tmpfs could be mounted"
    else
        case $status in
        1) ;;
        98) fail "full tmpfs: the earlier menu is gone" ;;
        97) fail "full tmpfs: more than the menu is left" ;;
        *) fail "full tmpfs: status $status" ;;
        esac
        grep -q 'No space left on device' full.stderr ||
            fail "full tmpfs: no reason in $(cat full.stderr)"
    fi
    # The same full device under a bind-mounted menu: the rename is
    # refused, and the write in place fails and says so.
    mkdir full_bound
    unshare -m sh -c '
        mount -t tmpfs -o size=64k tmpfs full || exit 99
        cp expected/old full/dorvex.ets
        cp expected/old full_bound/dorvex.ets
        mount --bind full/dorvex.ets full_bound/dorvex.ets || exit 99
        cd full_bound && "$@" obj_desc_file ../big_a.txt \
            -link_type duplex_link 2>../full_bound.stderr
        status=$?
        [ "$(ls -A)" = dorvex.ets ] || exit 97
        exit $status' sh "${program[@]}"
    status=$?
    case $status in
    99) skip "full bound menu: no bind mount could be made on a tmpfs" ;;
    1)
        grep -q 'No space left on device' full_bound.stderr ||
            fail "full bound menu: no reason in $(cat full_bound.stderr)"
        ;;
    97) fail "full bound menu: more than the menu is left" ;;
    *) fail "full bound menu: status $status" ;;
    esac
else
    skip "full device: a private tmpfs needs root and unshare"
fi

if ((failures > 0)); then
    exit 1
fi
echo "all checks passed"
for part in "${skipped[@]}"; do
    echo "but for the part skipped: $part"
done
