# shellcheck shell=bash
# Shared by the install, package and release checks; sourced, not run.

# The value of key $1 in the "key value" file $2 (the build's
# dorvex_install_layout.txt), one a line.
layout_value() {
    awk -v key="$1" '$1 == key { sub(/^[^ ]+ /, ""); print }' "$2"
}

# The run paths of the ELF file $2 as the tool $1 (readelf or a cross
# build's) reads them, one "<RPATH or RUNPATH> <value>" a line, from lines
# such as " 0x1d (RUNPATH)  Library runpath: [$ORIGIN/../lib]"; nothing
# where it has none, and an error where the tool cannot read the file.
elf_run_paths() {
    local dynamic
    dynamic=$("$1" -d "$2") || return 1
    sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1 \2/p' <<<"$dynamic"
}

# The one Debian package that dpkg-buildpackage built in the source tree
# $1, which it puts in the folder above; an error where there is none or
# more than one.
built_package() {
    local packages=("$1"/../dorvex_*.deb)
    if ((${#packages[@]} != 1)) || [[ ! -e ${packages[0]} ]]; then
        echo "expected one package beside $1, found: ${packages[*]};" \
            "run there: dpkg-buildpackage -b -us -uc" >&2
        return 1
    fi
    realpath "${packages[0]}"
}

# For a check of the source tree $1, in which dpkg-buildpackage built the
# package, in the scratch folder $2, emptied first: sets source, build (the
# package's CMake build folder) and work to their absolute paths, package to
# the one package built, and failures to none.
start_release_check() {
    source=$(cd "$1" && pwd) || exit 1
    package=$(built_package "$source") || exit 1
    local builds=("$source"/obj-*/CMakeCache.txt)
    if ((${#builds[@]} != 1)) || [[ ! -e ${builds[0]} ]]; then
        echo "expected one CMake build folder obj-* in $source" >&2
        exit 1
    fi
    build=${builds[0]%/*}
    rm -rf "$2"
    mkdir -p "$2"
    work=$(cd "$2" && pwd)
    failures=()
}

# Ends the check named $1: status 1 and the list of what failed, where
# anything in failures did, else 0.
finish_check() {
    if ((${#failures[@]} > 0)); then
        printf -v list '%s, ' "${failures[@]}"
        echo "$1: ${list%, } failed"
        exit 1
    fi
    echo "$1: passed"
    exit 0
}
