# shellcheck shell=bash
# Shared by the package and release checks; sourced, not run.

# The value of key $1 in the "key value" file $2 (the build's
# dorvex_install_layout.txt or dorvex_release.txt), one a line.
layout_value() {
    awk -v key="$1" '$1 == key { sub(/^[^ ]+ /, ""); print }' "$2"
}

# The one Debian package that the release workflow built in folder $1; an
# error where there is none or more than one.
built_package() {
    local packages=("$1"/dorvex_*.deb)
    if ((${#packages[@]} != 1)) || [[ ! -e ${packages[0]} ]]; then
        echo "expected one package in $1, found: ${packages[*]};" \
            "run: cmake --workflow --preset release" >&2
        return 1
    fi
    echo "${packages[0]}"
}
