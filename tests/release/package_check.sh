#!/usr/bin/env bash
# Checks the Debian package that dpkg-buildpackage built: its control
# fields, lintian's verdict, and the program it installs. The package is
# unpacked into a scratch root and must pass tests/install/installed_tree.sh
# (exactly the files the install rules list, the run paths, the end-to-end
# cases with the same bytes as the build tree's program), and its program
# must start where no /proc is mounted. The same build is then installed
# with DESTDIR and checked the same way.
#
# Usage: package_check.sh <source tree> <scratch folder>
# The source tree is the one dpkg-buildpackage -b ran in; the package is in
# the folder above it.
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
# and the overridden ones (debian/dorvex.lintian-overrides) are shown.
if ! lintian --fail-on error,warning,info --display-info \
    --display-experimental --pedantic --show-overrides "$package"; then
    failures+=("lintian")
fi

layout=$build/dorvex_install_layout.txt
# The package is never moved: its program names its libraries' folder under
# /usr, and nothing else, which installed_tree.sh checks for such a tree.
if [[ $(layout_value relocatable "$layout") != OFF ]]; then
    echo "the package is built as a tree that may be moved"
    failures+=("the package's run path")
fi
# The package's tree, unpacked.
# Under umask 022 the unpacked modes are the package's own, for any user.
mkdir "$work/root"
(umask 022 && dpkg-deb -x "$package" "$work/root") || exit 1
# Besides the install layout, the package holds what lintian is told to
# accept, which is the package's alone.
overrides=$work/root/usr/share/lintian/overrides/dorvex
if ! cmp "$source/debian/dorvex.lintian-overrides" "$overrides"; then
    failures+=("the package's lintian overrides")
fi
rm -r "$work/root/usr/share/lintian"
"$here/../install/installed_tree.sh" --layout "$layout" --root "$work/root" \
    --prefix /usr --work "$work/package_cases" ||
    failures+=("the unpacked package")

# Where no /proc is mounted, as in a bare chroot or container, the loader
# cannot tell where the program lies: the program must still start from
# /usr and write a menu. The root holds the package's /usr over the host's,
# with no /proc, in a mount namespace of its own.
no_proc=$work/no_proc
mkdir "$no_proc"
if ((EUID != 0)) || ! unshare --mount true 2>/dev/null; then
    echo "skipped: a run without /proc needs root for its mount namespace"
elif ! unshare --mount --propagation private -- bash -euc '
    root=$1 package_root=$2
    mount -t tmpfs tmpfs "$root"
    mkdir "$root/usr" "$root/work"
    mount -t overlay overlay -o "lowerdir=$package_root/usr:/usr" "$root/usr"
    for link in bin lib lib64 sbin; do
        ln -s "usr/$link" "$root/$link"
    done
    exec chroot "$root" /bin/sh -c "test ! -e /proc/self && cd /work &&
        dorvex.tq.x obj_desc_file /usr/share/doc/dorvex/examples/duplex_link.txt \
            -link_type duplex_link && cat dorvex.ets"
' _ "$no_proc" "$work/root" >"$no_proc/menu" 2>"$no_proc/stderr" ||
    ! cmp "$source/tests/golden/duplex_example/dorvex.ets" "$no_proc/menu"; then
    cat "$no_proc/stderr"
    failures+=("a run without /proc")
else
    echo "without /proc: the duplex example's menu, as expected"
fi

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
