#!/usr/bin/env bash
# Fails when a binary's run path has an entry that the loader would take
# relative to the current directory: an empty entry, or one that starts
# neither with / nor with $ORIGIN. A program run in a directory that holds
# a library of the same name as one it needs would load that library.
#
# Usage: run_paths.sh [--readelf <tool>] <binary>...
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../check_lib.sh"
readelf=readelf
if [[ ${1-} == --readelf ]]; then
    readelf=$2
    shift 2
fi
failed=0
for file in "$@"; do
    if ! run_paths=$(elf_run_paths "$readelf" "$file"); then
        echo "$file: $readelf cannot read it"
        failed=1
        continue
    fi
    while read -r kind value; do
        if [[ -z $kind ]]; then
            continue
        fi
        bad=""
        IFS=: read -r -a entries <<<"$value"
        if [[ $value == "" || $value == :* || $value == *: || $value == *::* ]]; then
            bad="an empty entry"
        fi
        for entry in "${entries[@]}"; do
            if [[ -n $entry && $entry != /* && $entry != '$ORIGIN' &&
                $entry != '$ORIGIN/'* ]]; then
                bad="the entry '$entry'"
            fi
        done
        if [[ -n $bad ]]; then
            echo "$file: $kind '$value' has $bad"
            failed=1
        else
            echo "$file: $kind '$value'"
        fi
    done <<<"$run_paths"
done
if ((failed)); then
    echo "run paths that search the current directory"
fi
exit $failed
