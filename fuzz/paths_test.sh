#!/usr/bin/env bash
# Checks that the reading fuzz target leaves libFuzzer's paths as the user
# gave them: run by a relative name, in a folder of the check's own, it
# reads a corpus folder named by a relative path, and -merge=1, which runs
# the program again by the name it was started with, copies the inputs that
# add coverage into the output folder.
#
# Usage: fuzz/paths_test.sh [build dir, default build/fuzz]
# Build first: cmake --preset fuzz && cmake --build --preset fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
program=$(cd "$build/bin" 2>/dev/null && pwd)/fuzz_read
if [[ ! -x $program ]]; then
    echo "fuzz/paths_test.sh: $build/bin/fuzz_read is missing;" \
        "build first: cmake --preset fuzz && cmake --build --preset fuzz" >&2
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/dorvex_fuzz_paths.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/merged" "$work/scratch"
for seed in bus_tap duplex_link simplex_link; do
    cp "fuzz/corpus/read/$seed" "$work/seeds/"
done
ln -s "$program" "$work/fuzz_read"

status=0
fail() {
    echo "fuzz/paths_test.sh: $1" >&2
    sed 's/^/    /' "$2" >&2
    status=1
}

cd "$work"
# The target's scratch folders go into one of the check's own.
export TMPDIR=$work/scratch
if ! ./fuzz_read -runs=0 seeds >runs.log 2>&1; then
    fail "a relative corpus folder was refused" runs.log
elif ! grep -q 'INITED' runs.log; then
    fail "the relative corpus folder was not read" runs.log
fi
if ! ./fuzz_read -merge=1 "$work/merged" "$work/seeds" >merge.log 2>&1; then
    fail "the merge failed" merge.log
elif grep -q 'not found' merge.log || [[ -z $(ls -A merged) ]]; then
    fail "the merge run by a relative name copied no input" merge.log
fi
if [[ -n $(ls -A scratch) ]]; then
    fail "a scratch folder was left behind" <(ls -l scratch)
fi
exit "$status"
