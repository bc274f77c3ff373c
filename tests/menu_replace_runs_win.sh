#!/usr/bin/env bash
# Runs the real Windows program many at once in one folder, as a GUI or a
# parallel build does, and checks that no run fails because another is
# replacing the menu: in every round each run ends with status 0 and no
# report, the menu is one run's whole menu, and nothing but the menu stays
# in the folder. The rounds run once alone and once beside a reader that
# polls the menu from Windows, sharing no deletion, and one that polls it
# from this system: neither ever finds the name missing.
# Usage: menu_replace_runs_win.sh <work folder> <rounds> <runs a round>
#        <poll program> <emulator>... <program>
set -u
# shellcheck source=menu_runs_describe.sh
source "$(dirname "${BASH_SOURCE[0]}")/menu_runs_describe.sh"
work=$1
rounds=$2
runs=$3
poll=$4
program=("${@:5}")
emulator=("${@:5:$#-5}")
# The runs keep wine's errors on its memory, so that a run that wine ended
# before the program started says why (without wine's preloader, one in
# about 8,000 does); anything else a run prints is the program's.
program=("${program[@]/#WINEDEBUG=*/WINEDEBUG=-all,err+virtual}")
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

mkdir expected
for ((n = 1; n <= runs; n++)); do
    describe "$n" $((50 + 40 * n)) >"desc_$n.txt"
    mkdir "alone_$n"
    (cd "alone_$n" && "${program[@]}" obj_desc_file "../desc_$n.txt" \
        -link_type duplex_link) || fail "lone run on desc_$n.txt"
    mv "alone_$n/dorvex.ets" "expected/$n"
    rmdir "alone_$n"
done

# rounds_in <folder> <what>: the rounds, each with every run at once; the
# runs' reports go to <folder>.err.
rounds_in() {
    local dir=$1 what=$2 round n pids pid matched left before held
    replaced=0
    for ((round = 1; round <= rounds; round++)); do
        # Held open here, the earlier menu keeps its inode number, which a
        # new file therefore cannot take.
        before=none
        if [[ -e $dir/dorvex.ets ]]; then
            exec {held}<"$dir/dorvex.ets"
            before=$(stat -c %i "$dir/dorvex.ets")
        fi
        pids=()
        for ((n = 1; n <= runs; n++)); do
            (cd "$dir" && exec "${program[@]}" obj_desc_file "../desc_$n.txt" \
                -link_type duplex_link 2>>"../$dir.err") &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do
            wait "$pid" || fail "$what round $round: a run ended with status $?"
        done
        matched=0
        for ((n = 1; n <= runs; n++)); do
            if cmp -s "$dir/dorvex.ets" "expected/$n"; then
                matched=$((matched + 1))
            fi
        done
        # A new file under the name: the last run replaced the menu.
        if [[ $(stat -c %i "$dir/dorvex.ets") != "$before" ]]; then
            replaced=$((replaced + 1))
        fi
        if [[ $before != none ]]; then
            exec {held}<&-
        fi
        ((matched == 1)) ||
            fail "$what round $round: the menu is none of the runs' whole menu"
        left=$(find "$dir" -mindepth 1 ! -name dorvex.ets ! -name stop | head -3)
        [[ -z $left ]] || fail "$what round $round: left behind: $left"
    done
    if [[ -s $dir.err ]]; then
        fail "$what: the runs reported:"
        head -5 "$dir.err"
    fi
}

# A Windows program that waits for the end keeps the emulator's server up,
# which could otherwise end between one round and the next while a run
# starts.
"${emulator[@]}" "$poll" server.stop &
server=$!
trap 'touch server.stop' EXIT

mkdir alone
rounds_in alone "alone"
echo "alone: $rounds rounds of $runs runs; $replaced rounds ended with the" \
    "menu replaced, $((rounds - replaced)) with it written in place"
((replaced == rounds)) || fail "alone, a round ended with the menu in place"

# The same beside the readers, which look from the first round to the last.
mkdir polled
cp expected/1 polled/dorvex.ets
"${emulator[@]}" "$poll" polled/dorvex.ets polled/stop >poll.out &
poller=$!
(
    opens=0
    missing=0
    while [[ ! -e polled/stop ]]; do
        if cat polled/dorvex.ets >/dev/null 2>&1; then
            opens=$((opens + 1))
        else
            missing=$((missing + 1))
        fi
    done
    echo "$opens $missing"
) >look.out &
looker=$!
rounds_in polled "beside readers"
echo "beside readers: $rounds rounds of $runs runs; $replaced rounds ended" \
    "with the menu replaced, $((rounds - replaced)) with it written in place"
touch polled/stop
wait "$poller" || fail "the Windows reader ended with status $?"
wait "$looker"
rm -f polled/stop
read -r opens missing refused <poll.out
echo "Windows reader: $opens opens found the menu, $missing found no menu," \
    "$refused were refused"
((opens > 0)) || fail "the Windows reader never opened the menu"
((missing == 0)) || fail "the Windows reader found no menu $missing times"
read -r looks gone <look.out
echo "reader here: $looks opens found the menu, $gone found no menu"
((looks > 0)) || fail "the reader here never opened the menu"
((gone == 0)) || fail "the reader here found no menu $gone times"

touch server.stop
wait "$server"
if ((failures > 0)); then
    echo "$failures checks failed"
    exit 1
fi
echo "all checks passed"
