#!/usr/bin/env bash
# Checks the Windows release as a user gets it: the archive that
# cmake --workflow --preset windows-release made holds one folder with
# exactly the files the install rules list (the program, its two DLLs, the
# manual as HTML, the README, the licence, the changelog, the examples):
# no test program, nothing gzipped, the entries in name order, every time
# the sources' time stamp, every mode fixed. The manual says what the
# Windows program does, and the README has Windows line ends. Unpacked into
# an empty folder, the program there passes every end-to-end case under
# wine. Made again from the source tarball on a tmpfs, in a folder whose
# name holds a space, under umask 077, after a first configure there failed
# for want of a compiler, the archive has the same bytes.
#
# Usage: windows_release_check.sh <windows-release build> <scratch folder>
set -u
export LC_ALL=C TZ=UTC0
unset LD_LIBRARY_PATH
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../check_lib.sh"
build=$(cd "$1" && pwd)
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
layout=$build/dorvex_install_layout.txt
failures=()

archives=("$build"/dorvex-*-win64.zip)
if ((${#archives[@]} != 1)) || [[ ! -e ${archives[0]} ]]; then
    echo "expected one archive in $build, found: ${archives[*]};" \
        "run: cmake --workflow --preset windows-release"
    exit 1
fi
archive=${archives[0]}
folder=$(basename "$archive" .zip)
echo "checking $archive"

# The entries: the folders, then exactly the layout's files, in byte order.
entries=$(zipinfo -1 "$archive") || exit 1
files=$(awk '$1 == "file" { print $2 }' "$layout" | sort)
wanted=$(for path in $files; do
    echo "$folder/$path"
    while [[ $path == */* ]]; do
        path=${path%/*}
        echo "$folder/$path/"
    done
done | sort -u)
wanted=$(printf '%s/\n%s\n' "$folder" "$wanted" | sort)
if [[ $entries != "$wanted" ]]; then
    echo "$archive holds (< expected, > found):"
    diff <(echo "$wanted") <(echo "$entries") | sed -n 's/^[<>]/  &/p'
    failures+=("archive contents")
fi
if grep -e '\.gz$' -e '_test' <<<"$entries"; then
    failures+=("a gzipped file or a test program in the archive")
fi

# The source tarball, for its time stamp here and its sources below.
name=$(layout_value source_release_name "$build/dorvex_release.txt")
tarball=$build/$name.tar.gz
rm -f "$tarball"
out=$(cmake --build "$build" --target package_source 2>&1)
if (($? != 0)) || [[ ! -e $tarball ]]; then
    echo "$out"
    echo "package_source did not make $tarball"
    exit 1
fi
epoch=$(tar xOf "$tarball" "$name/SOURCE_DATE_EPOCH") || exit 1

# Modes: 0755 for a folder and a program or DLL, 0644 for the rest. Times:
# the sources' time stamp, which zip keeps to two seconds, rounding up; an
# archive of an earlier commit shows here too.
when=$(date -u -d "@$((epoch + epoch % 2))" +%Y%m%d.%H%M%S)
while read -r mode _ _ _ _ _ time entry; do
    case $entry in
    */) want=drwxr-xr-x ;;
    *.exe | *.dll) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
    esac
    if [[ $mode != "$want" || $time != "$when" ]]; then
        echo "$entry: $mode $time (expected $want $when)"
        failures+=("mode and time of $entry")
    fi
done < <(zipinfo -T "$archive" | grep -e "^[-d]")

# Unpacked into an empty folder, the program finds its DLLs beside it and
# passes the end-to-end table, run as the build runs a Windows program.
mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$archive") || exit 1

# What a Windows user reads: the manual gives the Windows program's line
# ends, and neither it nor README.txt, the short one for Windows, names any
# of the Linux files and commands; README.txt ends every line in CR LF,
# with nothing left to fill in.
manual=$(grep -m 1 -e '\.html$' <<<"$files")
readme=$(grep -m 1 -e '^README\.txt$' -e '/README\.txt$' <<<"$files")
manual_text=$(sed -e 's/<[^>]*>//g' "$work/unpacked/$folder/$manual" | tr -s ' \n' '  ')
crlf_sentence="each line ending in a carriage return and a line feed (CR LF)"
if [[ $manual_text != *"$crlf_sentence"* || $manual_text == *"one line feed"* ]]; then
    echo "$manual does not say: $crlf_sentence"
    failures+=("line ends in the manual")
fi
readme_file=$work/unpacked/$folder/$readme
# The Linux program's files, commands, settings and signals, none of which a
# Windows user has.
linux_words=("/usr/" "/tmp" "/etc/" "/proc" "/dev/" "\$ cat " "umask" "chattr"
    "setfacl" "sysctl" "fs.protected_" "tail -F" "tail -f" "trusted."
    "SIGKILL" "SIGTERM" "inode" "sticky" "set-id" "libdir" ".so.1"
    "LD_LIBRARY_PATH" "flock")
readme_text=$(tr -s ' \r\n' '   ' <"$readme_file")
for word in "${linux_words[@]}"; do
    if [[ $manual_text == *"$word"* ]]; then
        echo "$manual names the Linux program's $word"
        failures+=("Linux files and commands in the manual")
    fi
    if [[ $readme_text == *"$word"* ]]; then
        echo "$readme names the Linux program's $word"
        failures+=("Linux files and commands in $readme")
    fi
done
lines=$(wc -l <"$readme_file")
crlf_lines=$(grep -c $'\r$' "$readme_file")
if ((lines == 0 || crlf_lines != lines)) || [[ -n $(tail -c 1 "$readme_file") ]]; then
    echo "$readme: $crlf_lines of $lines lines end in CR LF"
    failures+=("line ends of $readme")
fi
if grep -n -e '@[A-Za-z_]*@' -e '^#' "$readme_file"; then
    failures+=("placeholders or Markdown in $readme")
fi
program=$(awk '$1 == "program" { print $2 }' "$layout")
emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' \
    "$build/CMakeCache.txt")
if [[ -z $emulator ]]; then
    echo "$build names no command that runs a Windows program: install wine64"
    exit 1
fi
IFS=';' read -r -a emulator <<<"$emulator"
# A prefix of this check's own, made before the first case runs.
for i in "${!emulator[@]}"; do
    if [[ ${emulator[i]} == WINEPREFIX=* ]]; then
        emulator[i]=WINEPREFIX=$work/wineprefix
    fi
done
"${emulator[@]}" wineboot --init >/dev/null 2>&1
"$here/../golden/run_case.sh" -w "$work/cases" -s Windows \
    -- "${emulator[@]}" "$work/unpacked/$folder/$program" ||
    failures+=("the end-to-end cases of the unpacked program")

# Made again from the source tarball elsewhere: a tmpfs, a space in the
# path, a umask that masks every mode but the owner's.
shm=/dev/shm
if [[ $(stat -f -c %T "$shm" 2>/dev/null) != tmpfs ]]; then
    echo "$shm is not a tmpfs: the archive cannot be made again on one"
    exit 1
fi
again=$(mktemp -d "$shm/dorvex-windows-release.XXXXXX")
trap 'rm -rf "$again"' EXIT
source_dir="$again/windows release"
# First a configure there that finds no compiler, as on a machine where
# mingw-w64 is not installed yet: the cache it leaves must not change what
# the workflow makes after it.
no_compiler=$again/no-compiler
mkdir "$no_compiler" &&
    ln -s "$(command -v cmake)" "$(command -v ninja)" "$no_compiler" || exit 1
echo "source tarball in $source_dir: cmake --workflow --preset windows-release," \
    "after a configure without a compiler"
if (umask 077 && mkdir "$source_dir" && tar xf "$tarball" -C "$source_dir" &&
    cd "$source_dir/$name" &&
    PATH=$no_compiler cmake --preset windows-release) >/dev/null 2>&1; then
    echo "configure with no compiler on PATH succeeded"
    failures+=("configure windows-release without a compiler")
fi
if ! out=$(umask 077 && cd "$source_dir/$name" &&
    cmake --workflow --preset windows-release 2>&1); then
    echo "$out"
    failures+=("windows-release workflow of the source tarball")
else
    rebuilt=$source_dir/$name/build/windows-release/${archive##*/}
    sha256sum "$archive" "$rebuilt"
    if ! cmp "$archive" "$rebuilt"; then
        if command -v diffoscope >/dev/null; then
            diffoscope "$archive" "$rebuilt"
        else
            diff <(zipinfo -v "$archive") <(zipinfo -v "$rebuilt")
        fi
        failures+=("reproducible archive")
    fi
fi

finish_check "Windows release check"
