#!/usr/bin/env bash
# Checks a tree that the install rules put under <root>/<prefix>:
# - it holds the files that the build's install layout lists, and no other,
#   each folder and file with its fixed mode;
# - the program's run path is the one entry that its kind of tree needs,
#   with no build-tree folder in it, and the libraries carry none: a stale
#   absolute path would let the checks pass on the build tree's copies (a
#   Windows program has its DLLs beside it instead). A tree that may be
#   moved leads from the program's own folder to the private libraries in
#   the tree; a tree for one fixed place, such as the Debian package, names
#   their folder under the prefix the build was configured for, and must be
#   checked for that prefix;
# - the program passes every end-to-end case, each in a fresh folder under
#   <work>. The rows that watch the model-access calls run unwatched: an
#   installed program has the real library, not the recorder. A tree for a
#   fixed place that is checked elsewhere than there is given its libraries'
#   folder in LD_LIBRARY_PATH, which the loader reads before the run path.
#
# Usage: installed_tree.sh --layout <file> --root <dir> [--prefix <path>]
#            --work <dir> [--system <name>] [--emulator <word>]...
#            [--readelf <tool>]
# The layout is the build's dorvex_install_layout.txt: "program <path>" and
# one "file <path>" per installed file, relative to the prefix.
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../check_lib.sh"
layout=""
root=""
prefix=""
work=""
system=""
readelf=readelf
emulator=()
while (($# > 0)); do
    case $1 in
    --layout) layout=$2 ;;
    --root) root=$2 ;;
    --prefix) prefix=$2 ;;
    --work) work=$2 ;;
    --system) system=$2 ;;
    --emulator) emulator+=("$2") ;;
    --readelf) readelf=$2 ;;
    *)
        echo "installed_tree.sh: unknown argument $1" >&2
        exit 2
        ;;
    esac
    shift 2
done
tree=$root/${prefix#/}
tree=${tree%/}
failures=()

program=$(layout_value program "$layout")
files=$(layout_value file "$layout" | sort)
if [[ -z $program || -z $files ]]; then
    echo "$layout lists no program or no files"
    exit 1
fi

# Every file under the root, against the layout's files under the prefix.
wanted=$(for path in $files; do echo "$prefix/$path"; done |
    sed -e 's|//*|/|g' -e 's|^/||' | sort)
found=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
if [[ $found != "$wanted" ]]; then
    echo "files under $root (< expected, > installed):"
    diff <(echo "$wanted") <(echo "$found") | sed -n 's/^[<>]/  &/p'
    failures+=("installed files")
fi

# The modes, whatever the umask of whoever installed: 0755 for every folder
# below the root (one closed to others keeps the program from its libraries
# for everyone but its owner), for the program and for a DLL, which Windows
# loads as a program; 0644 for every other file.
while read -r mode type path; do
    want=644
    if [[ $type == d || $path == "${prefix#/}/$program" ||
        $path == "$program" || $path == *.dll ]]; then
        want=755
    fi
    if [[ $mode != "$want" ]]; then
        echo "$root/$path: mode $mode, expected $want"
        failures+=("mode of $path")
    fi
done < <(find "$root" -mindepth 1 ! -type l -printf '%m %y %P\n')

relocatable=$(layout_value relocatable "$layout")
libraries=$(layout_value libraries "$layout")
configured=$(layout_value prefix "$layout")
program_dir=$(dirname "$program")
if [[ $relocatable == ON ]]; then
    want_run_path=\$ORIGIN/$(realpath -m --relative-to="/$program_dir" "/$libraries")
else
    want_run_path=${configured%/}/$libraries
fi
if [[ $system == Windows ]]; then
    echo "run paths: none on Windows, the DLLs lie beside the program"
elif [[ $relocatable != ON && ${prefix%/} != "${configured%/}" ]]; then
    echo "a tree for $configured checked as one for ${prefix:-any prefix}"
    failures+=("the prefix of a tree for a fixed place")
else
    for path in $files; do
        file=$tree/$path
        if [[ -L $file || ! ($path == bin/* || $path == */bin/* ||
            $path =~ (^|/)lib[^/]*\.so) ]]; then
            continue
        fi
        if ! run_paths=$(elf_run_paths "$readelf" "$file"); then
            failures+=("run path of $path")
            continue
        fi
        run_path=$(cut -s -d' ' -f2- <<<"$run_paths" | paste -sd:)
        if [[ $path == "$program" ]]; then
            # One entry, the one the kind of tree needs, as the build says,
            # leading in a movable tree to the folder of its libraries.
            ok=false
            [[ $run_path == "$want_run_path" &&
                $run_path == "$(layout_value run_path "$layout")" ]] && ok=true
            if [[ $relocatable == ON ]] && ! [[ -d $tree/$libraries &&
                $tree/$program_dir/${run_path#\$ORIGIN/} -ef $tree/$libraries ]]; then
                ok=false
            fi
        else
            ok=false
            [[ -z $run_path ]] && ok=true
        fi
        if ! $ok; then
            echo "$path: run path '$run_path'"
            failures+=("run path of $path")
        fi
    done
fi

library_path=()
if [[ $system != Windows && $relocatable != ON && $(realpath "$root") != / ]]; then
    library_path=(env LD_LIBRARY_PATH="$tree/$libraries")
fi
if ! "$here/../golden/run_case.sh" -w "$work" -s "$system" \
    -- "${library_path[@]}" "${emulator[@]}" "$tree/$program"; then
    failures+=("the end-to-end cases")
fi

finish_check "installed under $tree"
