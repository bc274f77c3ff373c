#!/usr/bin/env bash
# Checks the Windows release as a user gets it: the archive that
# cmake --workflow --preset windows-release made holds one folder with
# exactly the files the install rules list (the program, its two DLLs, the
# manual as HTML, the README, the licence, the changelog, the examples):
# no test program, nothing gzipped, the entries in name order, every time
# the last changelog entry's, every mode fixed; the build information
# beside it names its sum, its flags and the tools that made it. The manual
# says what the Windows program does, and every text file has Windows line
# ends. Unpacked into an empty folder, the program there passes every
# end-to-end case under wine. Made again from the source tarball on a
# tmpfs, in a folder whose name holds a space, under umask 077, after a
# first configure there failed for want of a compiler, the archive has the
# same bytes; after a first configure without the mingw-w64 binutils, the
# build is refused until it is configured afresh, which gives those bytes.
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

# The time stamp of the last changelog entry, which every entry carries.
epoch=$(date -d "$(dpkg-parsechangelog -l "$here/../../debian/changelog" \
    -S Date)" +%s) || exit 1

# The build information beside the archive: the archive's size and sum,
# the time stamp, the flags the build was configured with, and each tool
# that made it with the version installed here.
buildinfo=${archive%.zip}.buildinfo
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
wanted=(" $(sha256sum "$archive" | cut -d' ' -f1) $(stat -c %s "$archive") ${archive##*/}"
    "Source-Date-Epoch: $epoch"
    "CXXFLAGS: $(cache_value CMAKE_CXX_FLAGS) $(cache_value CMAKE_CXX_FLAGS_RELEASE)"
    "LDFLAGS: $(cache_value CMAKE_EXE_LINKER_FLAGS)")
for tool in g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake \
    ninja-build mandoc zip; do
    wanted+=(" $(dpkg-query -W -f '${Package} (= ${Version})' "$tool"),")
done
for line in "${wanted[@]}"; do
    if [[ ! -e $buildinfo ]] ||
        ! grep -q -x -F -e "$line" -e "${line%,}" "$buildinfo"; then
        echo "$buildinfo lacks the line: $line"
        label=${line# }
        failures+=("buildinfo: ${label%,}")
    fi
done

# The source tarball, git archive of the last commit, for the sources below.
name=dorvex-$(layout_value version "$layout")
tarball=$work/$name.tar.gz
if ! git -C "$here/../.." archive --format=tar.gz --prefix="$name/" \
    -o "$tarball" HEAD; then
    echo "no source tarball: $(realpath "$here/../..") is not a git clone"
    exit 1
fi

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
# The Linux program's files, commands, settings and signals, and the
# failures that only it meets (a file-size limit, a device that is always
# full), none of which a Windows user has.
linux_words=("/usr/" "/tmp" "/etc/" "/proc" "/dev/" "\$ cat " "umask" "chattr"
    "setfacl" "sysctl" "fs.protected_" "tail -F" "tail -f" "trusted."
    "SIGKILL" "SIGTERM" "inode" "sticky" "set-id" "libdir" ".so.1"
    "LD_LIBRARY_PATH" "flock" "File too large" "full device")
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
if ! "$here/../../doc/html_examples_check.sh" "$here/../../doc/dorvex.tq.x.1" \
    "$work/unpacked/$folder/$manual" 1; then
    failures+=("examples in the manual")
fi
# Every text file ends every line in CR LF, as Windows text does.
for text in $(grep -e '\.txt$' <<<"$files"); do
    text_file=$work/unpacked/$folder/$text
    lines=$(wc -l <"$text_file")
    crlf_lines=$(grep -c $'\r$' "$text_file")
    if ((lines == 0 || crlf_lines != lines)) || [[ -n $(tail -c 1 "$text_file") ]]; then
        echo "$text: $crlf_lines of $lines lines end in CR LF"
        failures+=("line ends of $text")
    fi
done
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

# same_archive <archive>: the archive, byte for byte the release's.
same_archive() {
    sha256sum "$archive" "$1"
    if ! cmp "$archive" "$1"; then
        if command -v diffoscope >/dev/null; then
            diffoscope "$archive" "$1"
        else
            diff <(zipinfo -v "$archive") <(zipinfo -v "$1")
        fi
        failures+=("reproducible archive")
    fi
}

# Made again from the source tarball elsewhere: a tmpfs, a space in the
# path, a umask that masks every mode but the owner's.
shm=/dev/shm
if [[ $(stat -f -c %T "$shm" 2>/dev/null) != tmpfs ]]; then
    echo "$shm is not a tmpfs: the archive cannot be made again on one"
    exit 1
fi
again=$(mktemp -d "$shm/dorvex-windows-release.XXXXXX")
trap 'rm -rf "$again"' EXIT
# after_configure <folder> <PATH> <what> [must-fail]: the tarball unpacked under umask
# 077 into the new folder, whose path holds a space, configured once with
# only the tools in the folder <PATH> (which must fail where must-fail is
# given), then made with the workflow: its
# archive must be the release's, or the build refused for the cache that the
# first configure left and then, configured afresh, make the release's.
after_configure() {
    local tree="$1/$name" out refused="not the toolchain's"
    echo "source tarball in $tree: cmake --workflow --preset windows-release," \
        "after a configure $3"
    if (umask 077 && mkdir "$1" && tar xf "$tarball" -C "$1" && cd "$tree" &&
        PATH=$2 cmake --preset windows-release) >/dev/null 2>&1 &&
        [[ ${4-} == must-fail ]]; then
        echo "the configure $3 succeeded"
        failures+=("configure windows-release $3")
    fi
    if out=$(umask 077 && cd "$tree" &&
        cmake --workflow --preset windows-release 2>&1); then
        same_archive "$tree/build/windows-release/${archive##*/}"
        return
    elif [[ $(tr -s ' \n' '  ' <<<"$out") != *"$refused"* ]]; then
        echo "$out"
        failures+=("windows-release workflow after a configure $3")
        return
    fi
    echo "refused: the cache holds tools that are not the toolchain's"
    if ! out=$(umask 077 && cd "$tree" &&
        cmake --preset windows-release --fresh 2>&1 &&
        cmake --build --preset windows-release 2>&1); then
        echo "$out"
        failures+=("windows-release configured afresh after a configure $3")
    else
        same_archive "$tree/build/windows-release/${archive##*/}"
    fi
}

# First a configure that finds no compiler, as on a machine where mingw-w64
# is not installed yet; it must fail.
no_compiler=$again/no-compiler
mkdir "$no_compiler" &&
    ln -s "$(command -v cmake)" "$(command -v ninja)" "$no_compiler" || exit 1
after_configure "$again/windows release" "$no_compiler" "without a compiler" \
    must-fail
# Then one that finds the compiler but not the mingw-w64 binutils, as where
# only the compiler is installed yet: it leaves the host's ar, nm, strip and
# the rest in the cache.
no_binutils=$again/no-binutils
mkdir "$no_binutils" || exit 1
for tool in cmake ninja mandoc sh x86_64-w64-mingw32-gcc-posix \
    x86_64-w64-mingw32-g++-posix ar ld nm objcopy objdump ranlib strip; do
    ln -s "$(command -v "$tool")" "$no_binutils" || exit 1
done
after_configure "$again/windows release again" "$no_binutils" \
    "without the mingw-w64 binutils"

finish_check "Windows release check"
