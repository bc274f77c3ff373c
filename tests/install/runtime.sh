#!/usr/bin/env bash
# Fails when the program or one of its two libraries needs the C++ runtime
# (libstdc++) or the compiler's unwinder (libgcc_s) at load time: they are
# written to need the C library alone, besides each other and the system.
#
# Usage: runtime.sh --system <name> --tool <readelf or objdump> <binary>...
# The tool lists a file's load-time needs: readelf for an ELF file, objdump
# for a Windows one (system Windows).
set -u
export LC_ALL=C
system=""
tool=""
while (($# > 0)); do
    case $1 in
    --system) system=$2 ;;
    --tool) tool=$2 ;;
    *) break ;;
    esac
    shift 2
done
list_needs=("$tool" -d)
needs_pattern='s/.*(NEEDED).*\[\(.*\)\]$/\1/p'
if [[ $system == Windows ]]; then
    list_needs=("$tool" -p)
    needs_pattern='s/^[[:space:]]*DLL Name: *//p'
fi
failed=0
for file in "$@"; do
    if ! listing=$("${list_needs[@]}" "$file"); then
        echo "cannot list what $file needs"
        failed=1
        continue
    fi
    needs=$(sed -n "$needs_pattern" <<<"$listing" | tr '\n' ' ')
    echo "$file needs: $needs"
    for need in $needs; do
        case $need in
        libstdc++* | libgcc_s*)
            echo "  $file needs $need"
            failed=1
            ;;
        esac
    done
done
if ((failed)); then
    echo "the C++ runtime is needed at load time"
fi
exit $failed
