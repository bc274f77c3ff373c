#!/bin/sh
# Makes the Windows archive <name>.zip in the build folder from what the
# install rules put in the prefix, and <name>.buildinfo beside it: the
# tools and their versions, the flags and the archive's sum. The entries are
# in byte order, each folder before what it holds, with fixed modes and the
# time stamp of the last changelog entry (or SOURCE_DATE_EPOCH), in UTC and
# with no owner or extra time fields, so that the same sources and tools
# give the same bytes.
#
# Usage: windows_zip.sh <build folder> <name> <changelog> <compiler>
set -eu
build=$1 name=$2 changelog=$3 compiler=$4
export LC_ALL=C TZ=UTC0
if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
    stamp=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
    SOURCE_DATE_EPOCH=$(date -d "$stamp" +%s)
fi
# strip writes it as a program's link time, in place of the clock's.
export SOURCE_DATE_EPOCH
stage=$build/$name.stage
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null
cd "$stage"
find "$name" -type d -exec chmod 755 {} +
find "$name" -type f -exec chmod 644 {} +
find "$name" -type f \( -name '*.exe' -o -name '*.dll' \) -exec chmod 755 {} +
find "$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "../$name.zip.new"
find "$name" | sort | zip -X -9 -q "../$name.zip.new" -@
cd ..
rm -rf "$stage"
mv "$name.zip.new" "$name.zip"

cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" CMakeCache.txt
}
# The Debian package and version of the file that the command $1 runs.
tool_package() {
    path=$(command -v "$1") && path=$(readlink -f "$path") &&
        package=$(dpkg-query -S "$path" 2>/dev/null | sed -n '1s/: .*//p') &&
        [ -n "$package" ] &&
        dpkg-query -W -f '${Package} (= ${Version})' "${package%%:*}"
}
{
    echo "Format: 1.0"
    echo "Source: dorvex"
    echo "Binary: $name"
    echo "Architecture: win64"
    echo "Version: $(cache_value CMAKE_PROJECT_VERSION)"
    echo "Build-Architecture: $(dpkg --print-architecture 2>/dev/null || uname -m)"
    echo "Build-Date: $(date -R)"
    echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
    echo "CXX: $compiler"
    echo "CXXFLAGS: $(cache_value CMAKE_CXX_FLAGS) $(cache_value CMAKE_CXX_FLAGS_RELEASE)"
    echo "LDFLAGS: $(cache_value CMAKE_EXE_LINKER_FLAGS)"
    echo "Installed-Build-Depends:"
    for tool in "$compiler" "$(cache_value CMAKE_AR)" \
        "$(cache_value CMAKE_LINKER)" "$(cache_value CMAKE_MAKE_PROGRAM)" \
        cmake "$(cache_value DORVEX_MANDOC)" zip; do
        echo " $(tool_package "$tool" || echo "$tool (unknown)"),"
    done | sort -u | sed '$s/,$//'
    echo "Checksums-Sha256:"
    echo " $(sha256sum "$name.zip" | cut -d' ' -f1) $(wc -c <"$name.zip") $name.zip"
} >"$name.buildinfo.new"
mv "$name.buildinfo.new" "$name.buildinfo"
