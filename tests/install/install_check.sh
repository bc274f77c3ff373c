#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed program
# with no arguments: the usage text and exit status 1 show that it starts
# and finds its libraries with nothing set in the environment. Then the
# installed tree must pass installed_tree.sh: exactly the files the install
# rules list, the run paths, and the end-to-end cases with the same bytes
# as the build tree's program.
#
# Usage: install_check.sh --build <dir> --prefix <dir> [--system <name>]
#            [--emulator <word>]... [--readelf <tool>]
# On Windows the DLLs are installed beside the program, which finds them
# there; its standard output is in text mode, so the usage text ends in
# CR LF.
set -u
export LC_ALL=C
unset LD_LIBRARY_PATH
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../check_lib.sh"
build=""
prefix=""
system=""
emulator=()
passed_on=()
while (($# > 0)); do
    case $1 in
    --build) build=$2 ;;
    --prefix) prefix=$2 ;;
    --system)
        system=$2
        passed_on+=("$1" "$2")
        ;;
    --emulator)
        emulator+=("$2")
        passed_on+=("$1" "$2")
        ;;
    --readelf) passed_on+=("$1" "$2") ;;
    *)
        echo "install_check.sh: unknown argument $1" >&2
        exit 2
        ;;
    esac
    shift 2
done

rm -rf "$prefix" "$prefix.usage" "$prefix.work"
mkdir -p "$prefix.usage"
# Under a umask that masks every mode but the owner's, which the installed
# modes must not show.
if ! (umask 077 && cmake --install "$build" --prefix "$prefix" >/dev/null); then
    echo "install into $prefix failed"
    exit 1
fi

program=$(layout_value program "$build/dorvex_install_layout.txt")
# The streams stay outside the prefix, whose files are counted below.
(cd "$prefix.usage" && exec "${emulator[@]}" "$prefix/$program" \
    >stdout 2>stderr)
status=$?
line_end=$'\n'
if [[ $system == Windows ]]; then
    line_end=$'\r\n'
fi
printf 'Usage: dorvex.tq.x obj_desc_file <object description file> -link_type <link type>%s' \
    "$line_end" >"$prefix.usage/expected"
if [[ $status != 1 ]] || ! cmp -s "$prefix.usage/expected" \
    "$prefix.usage/stdout" || [[ -s $prefix.usage/stderr ]]; then
    echo "installed program: status $status (expected 1); standard output:"
    od -c "$prefix.usage/stdout"
    echo "expected:"
    od -c "$prefix.usage/expected"
    echo "standard error:"
    od -c "$prefix.usage/stderr"
    exit 1
fi

exec "$here/installed_tree.sh" --layout "$build/dorvex_install_layout.txt" \
    --root "$prefix" --work "$prefix.work" "${passed_on[@]}"
