#!/usr/bin/env bash
# Checks the Debian package that the release workflow built: its control
# fields, lintian's verdict, and the program it installs. The package is
# unpacked into a scratch root and must pass tests/install/installed_tree.sh
# (exactly the files the install rules list, the run paths, the end-to-end
# cases with the same bytes as the build tree's program). The same build is
# then installed with DESTDIR and checked the same way.
#
# Usage: package_check.sh <release build> <scratch folder>
set -u
export LC_ALL=C
unset LD_LIBRARY_PATH
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../check_lib.sh"
start_release_check "$1" "$2"
echo "checking $package"

# The control fields: the dependencies are dpkg-shlibdeps' findings, so the
# C library must be among them. The C++ run-time library must not: neither
# the program nor its libraries use it, and loading it would cost a start-up
# more than the whole of an ordinary run.
for field in Package Version Architecture Maintainer Section Depends \
    Description; do
    if [[ -z $(dpkg-deb --field "$package" "$field") ]]; then
        failures+=("control field $field")
    fi
done
depends=$(dpkg-deb --field "$package" Depends)
echo "Depends: $depends"
if [[ ! $depends =~ (^|, )libc6\  || $depends == *libstdc++* ]]; then
    failures+=("computed dependencies")
fi

# lintian: an error, a warning or a note fails the check; the pedantic tags
# and the overridden ones (doc/lintian-overrides) are shown.
if ! lintian --fail-on error,warning,info --display-info \
    --display-experimental --pedantic --show-overrides "$package"; then
    failures+=("lintian")
fi

layout=$build/dorvex_install_layout.txt
# The package's tree, unpacked.
# Under umask 022 the unpacked modes are the package's own, for any user.
mkdir "$work/root"
(umask 022 && dpkg-deb -x "$package" "$work/root") || exit 1
"$here/../install/installed_tree.sh" --layout "$layout" --root "$work/root" \
    --prefix /usr --work "$work/package_cases" ||
    failures+=("the unpacked package")

# The same build installed by cmake --install under a DESTDIR, to the
# prefix the build was configured for, under a umask that masks every mode
# but the owner's: the folders it makes must still be open to all.
if ! (umask 077 && DESTDIR=$work/destdir cmake --install "$build" >/dev/null); then
    echo "DESTDIR install of $build failed"
    exit 1
fi
"$here/../install/installed_tree.sh" --layout "$layout" \
    --root "$work/destdir" --prefix "$(layout_value prefix "$layout")" \
    --work "$work/destdir_cases" || failures+=("the DESTDIR install")

finish_check "package check"
