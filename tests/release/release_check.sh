#!/usr/bin/env bash
# Checks a release as the distribution, a user and a verifier would: the
# package depends on what the release document says, the packaged program
# and libraries carry the hardening that the release flags ask for, the
# .buildinfo beside the package names the package's sum and the tools that
# made it, and the source tarball, git archive of the last commit, is the
# same file when made again. Its tree, built by reprotest twice with the
# build path, the environment, HOME, the kernel's personality, the locales,
# PATH, the time, the time zone and the umask varied, gives the release's
# package byte for byte; so does it unpacked on a tmpfs, in a folder whose
# path holds a space, under umask 077, built as nobody; and unpacked there,
# it passes the test command.
#
# Usage: release_check.sh <source tree> <scratch folder>
# The source tree is the one dpkg-buildpackage -b ran in, the package in the
# folder above it; its compile database tells which flags it was built with.
# The tarball is made from the git work tree that holds this script.
set -u
export LC_ALL=C
unset LD_LIBRARY_PATH
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../check_lib.sh"
start_release_check "$1" "$2"
layout=$build/dorvex_install_layout.txt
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
    echo "$compile_commands is missing: debian/rules has it exported"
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
        # The objects that the compile commands wrote: the build has no
        # others.
        while read -r object; do
            if ! readelf -n "$object" | grep -q "$cet_note"; then
                failures+=("control-flow protection of ${object#"$build"/}")
            fi
        done < <(find "$build" -name '*.o')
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

# The .buildinfo that dpkg-buildpackage wrote beside the package: the
# package's size and sum, the time stamp of the last changelog entry, and
# the versions of the tools installed here that made it.
buildinfo=${package%.deb}.buildinfo
sum=$(sha256sum "$package" | cut -d' ' -f1)
size=$(stat -c %s "$package")
epoch=$(date -d "$(dpkg-parsechangelog -l "$source/debian/changelog" \
    -S Date)" +%s)
compiler=$(head -n 1 <<<"$commands" | cut -d' ' -f1)
tool_packages=(debhelper dpkg-dev cmake make binutils libc6-dev
    "$(dpkg-query -S "$(readlink -f "$compiler")" | sed -n '1s/:.*//p')")
if [[ ! -e $buildinfo ]]; then
    echo "$buildinfo is missing"
    failures+=("buildinfo")
else
    wanted=(" $sum $size ${package##*/}" " SOURCE_DATE_EPOCH=\"$epoch\"")
    for tool in "${tool_packages[@]}"; do
        wanted+=(" $(dpkg-query -W -f '${Package} (= ${Version})' "$tool"),")
    done
    for line in "${wanted[@]}"; do
        if ! grep -q -x -F -e "$line" -e "${line%,}" "$buildinfo"; then
            echo "$buildinfo lacks the line: $line"
            label=${line# }
            failures+=("buildinfo: ${label%,}")
        fi
    done
fi

# The source tarball: git archive of the last commit, in one folder
# dorvex-<version>, as the release recipe makes it (doc/RELEASING.md).
version=$(layout_value version "$layout")
name=dorvex-$version
tarball=$work/$name.tar.gz
repository=$here/../..
if ! top=$(git -C "$repository" rev-parse --show-toplevel 2>&1) ||
    [[ $(realpath "$top") != $(realpath "$repository") ]]; then
    echo "$(realpath "$repository") is not a git clone (${top}):" \
        "the source tarball is made from one with git archive"
    exit 1
fi
make_tarball() {
    git -C "$repository" archive --format=tar.gz --prefix="$name/" \
        -o "$1" HEAD
}
make_tarball "$tarball" || exit 1
changes=$(git -C "$repository" status --porcelain)
if [[ -n $changes ]]; then
    echo "the tarball holds the last commit; these changes are not in it," \
        "and show below as differences from the package:"
    echo "$changes"
fi
# Made again under a umask that masks every mode but the owner's, the
# tarball has the same bytes, and it holds exactly the commit's files.
if ! (umask 077 && make_tarball "$work/again.tar.gz") ||
    ! cmp -s "$tarball" "$work/again.tar.gz"; then
    echo "the tarball made again under umask 077 differs"
    failures+=("reproducible source tarball")
fi
if ! diff <(git -C "$repository" ls-tree -r --name-only HEAD |
    sed "s|^|$name/|" | sort) \
    <(tar tf "$tarball" | grep -v '/$' | sort); then
    failures+=("source tarball contents")
fi

# compare_package <package> <what>: the package, byte for byte the
# release's; where they differ, diffoscope shows how, the archives' members
# and file modes, owners and times among it.
compare_package() {
    if [[ ! -e $1 ]]; then
        failures+=("package $2")
        return
    fi
    sha256sum "$package" "$1"
    if ! cmp "$package" "$1"; then
        diffoscope "$package" "$1"
        failures+=("reproducible package $2")
    fi
}

# reprotest builds the tarball's tree twice, the second time with every
# variation it makes here; file order and the host's names need a FUSE file
# system and a namespace of their own, and the user is varied by hand below.
mkdir "$work/reprotest" && tar xf "$tarball" -C "$work/reprotest" || exit 1
echo "reprotest of the source tarball's tree"
if ! reprotest --vary=-fileordering,-domain_host,-user_group \
    --store-dir "$work/reprotest/store" "$work/reprotest/$name" \
    >"$work/reprotest/log" 2>&1; then
    tail -n 40 "$work/reprotest/log"
    failures+=("reprotest")
fi
compare_package "$work/reprotest/store/control/${package##*/}" "of reprotest"

# Unpacked on a tmpfs, in a folder whose path holds a space, under umask
# 077, which masks every mode but the owner's, the tarball passes the test
# command; unpacked there again and built as nobody, it makes the release's
# package, in which none of the file system, the path, the umask and the
# user may show.
shm=/dev/shm
if [[ $(stat -f -c %T "$shm" 2>/dev/null) != tmpfs ]]; then
    echo "$shm is not a tmpfs: the release cannot be built again on one"
    exit 1
fi
again=$(mktemp -d "$shm/dorvex-release.XXXXXX") || exit 1
trap 'rm -rf "$again"' EXIT
chmod 755 "$again"
builder=$(id -un)
as_builder=()
if ((EUID == 0)); then
    builder=nobody
    as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups
        env HOME=/nonexistent)
else
    echo "not root: the package is built again as $builder, not nobody"
fi
# unpack <folder> [<owner>]: the tarball unpacked under umask 077 into the
# new folder, given to the owner.
unpack() {
    (umask 077 && mkdir "$1" && tar xf "$tarball" -C "$1") || return 1
    if [[ -n ${2-} ]]; then
        chown -R "$2" "$1"
    fi
}
tests_dir="$again/source tests"
echo "source tarball: cmake --workflow --preset ci, in $tests_dir/$name"
if ! unpack "$tests_dir" || ! out=$( (umask 077 && cd "$tests_dir/$name" &&
    cmake --workflow --preset ci) 2>&1); then
    echo "$out"
    failures+=("workflow ci of the source tarball")
fi
deb_dir="$again/source release"
echo "source tarball: dpkg-buildpackage -b as $builder, in $deb_dir/$name"
if ! unpack "$deb_dir" "$builder" || ! out=$( (umask 077 && cd "$deb_dir/$name" &&
    "${as_builder[@]}" dpkg-buildpackage -b -us -uc) 2>&1); then
    echo "$out"
    failures+=("dpkg-buildpackage of the source tarball")
fi
compare_package "$deb_dir/${package##*/}" "of the source tarball"

finish_check "release check"
