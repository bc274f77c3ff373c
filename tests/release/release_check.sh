#!/usr/bin/env bash
# Checks a release as the distribution and a user would: the package
# depends on what the release document says, the packaged program and
# libraries carry the hardening that the release flags ask for, the source
# tarball holds the source tree and nothing else, and unpacked in an empty
# folder it passes the tests and makes a Debian package that is byte for
# byte the one of the release build. That second build is in another
# folder, at another time, from sources without repository, after a first
# configure there failed for want of a compiler.
#
# Usage: release_check.sh <release build> <scratch folder>
# The release build is the one of cmake --workflow --preset release, its
# package made; its compile database tells which flags it was built with.
set -u
export LC_ALL=C
unset LD_LIBRARY_PATH
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../check_lib.sh"
start_release_check "$1" "$2"
layout=$build/dorvex_install_layout.txt
release=$build/dorvex_release.txt
mkdir "$work/root"
dpkg-deb -x "$package" "$work/root" || exit 1

# The package's dependencies, as the release document states them for
# every Debian release it is built on: where the binaries come to need a
# newer C library, the document must say so.
releasing=$here/../../doc/RELEASING.md
stated=$(sed -n 's/.*`Depends` field is `\([^`]*\)`.*/\1/p' "$releasing")
depends=$(dpkg-deb --field "$package" Depends)
if [[ -z $stated || $depends != "$stated" ]]; then
    echo "Depends: $depends; doc/RELEASING.md says: ${stated:-nothing}"
    failures+=("Depends as doc/RELEASING.md states it")
fi

# The compile commands of the build, one a line.
compile_commands=$build/compile_commands.json
if [[ ! -e $compile_commands ]]; then
    echo "$compile_commands is missing: the release preset exports it"
    exit 1
fi
commands=$(sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$compile_commands")
if [[ -z $commands ]]; then
    echo "$compile_commands holds no compile command"
    exit 1
fi
# True when every compile command holds the option $1.
every_compile_has() {
    ! grep -v -e " $1 " -e " $1\$" <<<"$commands" >/dev/null
}

# hardening-check knows stack-clash protection only by the probing loop of
# a frame of many pages, which this program does not have; the option is
# looked for in every compile command instead.
if ! every_compile_has -fstack-clash-protection; then
    echo "compiled without -fstack-clash-protection:"
    grep -v -e " -fstack-clash-protection " <<<"$commands" |
        sed -n 's/.* -c \([^ ]*\).*/  \1/p'
    failures+=("stack-clash protection")
fi

# Hardening: hardening-check on each ELF file of the package. Findings that
# are not faults are left out by the options hardening-check knows:
# - libtiq has no array and no local whose address is taken, so the stack
#   protector has nothing to guard in it;
# - the linker marks a file as built for control-flow protection only when
#   every object in it is marked: where the C library's start files are
#   not, no file linked with them can be, and the check falls to the
#   build's own objects instead;
# - branch protection is the arm64 form of control-flow protection, which
#   the release flags do not ask for; a hardening-check that looks for it
#   on every processor has an option to leave it out.
help=$(hardening-check --help 2>&1)
knows() {
    grep -q -e "$1\b" <<<"$help"
}
skip=()
if knows --nobranchprotection; then
    skip+=(--nobranchprotection)
fi
cet_note="x86 feature: IBT, SHSTK"
if every_compile_has -fcf-protection || every_compile_has -fcf-protection=full; then
    compiler=$(head -n 1 <<<"$commands" | cut -d' ' -f1)
    start_file=$("$compiler" -print-file-name=crti.o)
    if ! readelf -n "$start_file" | grep -q "$cet_note"; then
        echo "$start_file is not marked for control-flow protection:" \
            "checking the build's objects for it"
        skip+=(--nocfprotection)
        # The objects that the compile commands write, relative to the
        # build folder.
        while read -r object; do
            if ! readelf -n "$build/$object" | grep -q "$cet_note"; then
                failures+=("control-flow protection of $object")
            fi
        done < <(sed -n 's/.* -o \([^ ]*\) .*/\1/p' <<<"$commands")
    fi
fi
for path in $(layout_value file "$layout"); do
    file=$work/root/usr/$path
    if [[ -L $file || ! ($path == bin/* || $path =~ (^|/)lib[^/]*\.so) ]]; then
        continue
    fi
    options=("${skip[@]}")
    if [[ $path == */libtiq.so* ]]; then
        options+=(--nostackprotector)
    fi
    hardening-check "${options[@]}" "$file" ||
        failures+=("hardening of $path")
done

# The source tarball: one folder, holding the listed paths and the time
# stamp, nothing else.
name=$(layout_value source_release_name "$release")
tarball=$build/$name.tar.gz
make_tarball() {
    local out made=true
    rm -f "$tarball"
    out=$(cmake --build "$build" --target package_source 2>&1) || made=false
    if ! $made || [[ ! -e $tarball ]]; then
        echo "$out"
        echo "package_source did not make $tarball"
        exit 1
    fi
    # The tarball is the last commit: changes not committed would show as
    # a difference of the packages below, so CPack's warning of them is
    # shown.
    if [[ $out == *"CMake Warning"* ]]; then
        echo "$out"
    fi
}
make_tarball
mv "$tarball" "$work/first.tar.gz"
# Made again under a umask that masks every mode but the owner's, the
# tarball has the same bytes.
if ! (umask 077 && make_tarball) || ! cmp -s "$tarball" "$work/first.tar.gz"; then
    echo "the tarball made again under umask 077 differs (< first, > again):"
    diff <(tar tvf "$work/first.tar.gz") <(tar tvf "$tarball") |
        sed -n 's/^[<>]/  &/p'
    failures+=("reproducible source tarball")
fi
tops=$(tar tf "$tarball" | sed -e "s|^$name/||" -e 's|/.*||' -e '/^$/d' |
    sort -u)
wanted=$({
    layout_value source_release_path "$release"
    echo SOURCE_DATE_EPOCH
} | sort)
others=$(tar tf "$tarball" | grep -v "^$name/" || true)
if [[ $tops != "$wanted" || -n $others ]]; then
    echo "$tarball holds (< expected, > found):"
    diff <(echo "$wanted") <(echo "$tops"; echo -n "$others") |
        sed -n 's/^[<>]/  &/p'
    failures+=("source tarball contents")
fi

# Unpacked on a tmpfs, in a folder whose path holds a space, under umask
# 077, which masks every mode but the owner's, the tarball passes the test
# command; unpacked there again, it makes the release, in which none of the
# file system, the path and the umask may show.
shm=/dev/shm
if [[ $(stat -f -c %T "$shm" 2>/dev/null) != tmpfs ]]; then
    echo "$shm is not a tmpfs: the release cannot be built again on one"
    exit 1
fi
again=$(mktemp -d "$shm/dorvex-release.XXXXXX") || exit 1
trap 'rm -rf "$again"' EXIT
# A PATH that holds cmake and ninja but no compiler, as on a machine where
# the compiler is not installed yet.
no_compiler=$again/no-compiler
mkdir "$no_compiler" &&
    ln -s "$(command -v cmake)" "$(command -v ninja)" "$no_compiler" || exit 1
# from_tarball <preset> <folder> [after-failure]: the tarball unpacked under
# umask 077 into the new folder <folder>, and the workflow <preset> run in
# its tree there; with after-failure, once its configure has failed for
# want of a compiler, whose cache must not change what the workflow makes.
from_tarball() {
    local tree="$2/$name" out note=""
    if [[ ${3-} == after-failure ]]; then
        note=", after a configure without a compiler"
    fi
    echo "source tarball: cmake --workflow --preset $1, in $tree$note"
    if ! out=$( (umask 077 && mkdir "$2" && tar xf "$tarball" -C "$2") 2>&1); then
        echo "$out"
        failures+=("unpacking the source tarball")
        return
    fi
    if [[ -n $note ]] &&
        (umask 077 && cd "$tree" && PATH=$no_compiler cmake --preset "$1") \
        >/dev/null 2>&1; then
        echo "configure with no compiler on PATH succeeded"
        failures+=("configure $1 without a compiler")
    fi
    if ! out=$( (umask 077 && cd "$tree" && cmake --workflow --preset "$1") 2>&1); then
        echo "$out"
        failures+=("workflow $1 of the source tarball")
    fi
}
from_tarball ci "$again/source tests"
from_tarball release "$again/source release" after-failure

# The two packages, byte for byte; where they differ, diffoscope shows how,
# the archives' members and file modes, owners and times among it.
rebuilt="$again/source release/$name/build/release/${package##*/}"
if [[ ! -e $rebuilt ]]; then
    failures+=("package of the source tarball")
else
    sha256sum "$package" "$rebuilt"
    if ! cmp "$package" "$rebuilt"; then
        diffoscope "$package" "$rebuilt"
        failures+=("reproducible package")
    fi
fi

finish_check "release check"
