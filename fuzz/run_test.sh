#!/usr/bin/env bash
# Checks that fuzz/run.sh makes and removes only folders of its own: it
# refuses a build without its targets before it makes anything, refuses an
# existing folder that it did not make and leaves it whole, and takes its
# own folder again on a later run. Stand-in targets that exit at once take
# the place of the fuzz targets.
#
# Usage: fuzz/run_test.sh <path of run.sh> <scratch folder for the check>
set -euo pipefail

script=$1
work=$2
rm -rf "$work"
mkdir -p "$work/build/bin" "$work/user_folder"
echo "the user's own file" >"$work/user_folder/notes.txt"

fail() {
    echo "run.sh check: $*" >&2
    [[ -f $work/stderr ]] && cat "$work/stderr" >&2
    exit 1
}

if "$script" 1 "$work/build" "$work/new_folder" >/dev/null 2>"$work/stderr"; then
    fail "it ran without its targets"
fi
[[ ! -e $work/new_folder ]] || fail "it made its folder without its targets"
grep -q "fuzz_trx_name is missing" "$work/stderr" ||
    fail "it did not name the missing target"

for target in trx_name read; do
    printf '#!/bin/sh\nexit 0\n' >"$work/build/bin/fuzz_$target"
    chmod +x "$work/build/bin/fuzz_$target"
done

if "$script" 1 "$work/build" "$work/user_folder" >/dev/null 2>"$work/stderr"; then
    fail "it took a folder that it did not make"
fi
[[ -f $work/user_folder/notes.txt ]] || fail "it removed the user's file"
[[ $(ls -A "$work/user_folder") == notes.txt ]] ||
    fail "it wrote into a folder that it did not make"

"$script" 1 "$work/build" "$work/own" >/dev/null 2>"$work/stderr" ||
    fail "the first run into its own folder failed"
"$script" 1 "$work/build" "$work/own" >/dev/null 2>"$work/stderr" ||
    fail "the second run refused its own folder"
[[ -d $work/own/read && -d $work/own/trx_name ]] ||
    fail "the target folders are missing"
rm -rf "$work"
