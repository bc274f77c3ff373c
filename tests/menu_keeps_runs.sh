#!/usr/bin/env bash
# Runs the real program where users rely on what the old menu had, one row
# of the table below per case: a menu the user may not write stays and the
# run fails as writing it in place would; a replaced menu keeps its owner,
# group, bits, ACL and attributes; where a rename cannot happen or cannot
# keep them (a bind mount, a sticky or append-only folder, a refused
# fchmod or fchown), the menu is written in place and nothing is left
# behind. Other users are played by root through setpriv; a case that the
# file system or the privileges here cannot show is skipped with a reason,
# and where every case is skipped the test is (status 77). The cases work
# under TMPDIR, so that a tmpfs there is tried too.
#
# The kernel's protection of files in sticky folders (fs.protected_regular,
# fs.protected_fifos) is tried at the setting the machine has. Only with
# DORVEX_TEST_RAISE_PROTECTIONS=1 are the higher settings tried too, each
# protection raised, never lowered, and put back on every exit.
# Usage: menu_keeps_runs.sh <description> <fault preload> <library folder> \
#            [<emulator>...] <program>
set -u
desc=$1
preload=$2
lib_dir=$3
program=("${@:4}")
failures=0
# Per row: the checks it made and the cases it skipped.
checks=0
skips=0
ran_rows=0
skipped_rows=()
# Two ordinary users and a group they share; no account is needed.
user_a=4001
user_b=4002
staff=4100

fail() {
    echo "FAILED $current: $*"
    failures=$((failures + 1))
}

skip() {
    echo "skipped $current: $*"
    skips=$((skips + 1))
}

if [[ $(id -u) != 0 ]]; then
    echo "skipped: the cases play other users through setpriv, which takes root"
    exit 77
fi
# The cases hand the files they make to other users, whatever the caller's
# umask.
umask 022
# The other users must reach the work folder: where TMPDIR lies in a
# folder closed to them, the work goes to /tmp, and where that is closed
# too, the rows that need them are skipped.
reachable() {
    setpriv --reuid $user_a --regid $user_a --groups $user_a -- test -x "$1"
}
top=$(mktemp -d "${TMPDIR:-/tmp}/menu_keeps.XXXXXX") || exit 1
chmod 755 "$top"
if ! reachable "$top"; then
    rmdir "$top"
    top=$(mktemp -d /tmp/menu_keeps.XXXXXX) || exit 1
    chmod 755 "$top"
fi
others_skip=
if ! reachable "$top"; then
    others_skip="the other users cannot enter $top"
fi
# The kernel's protection of files in sticky folders as the machine has
# it; raised only where asked for, and then put back on every exit.
sysctl_dir=/proc/sys/fs
saved_regular=$(cat $sysctl_dir/protected_regular 2>/dev/null)
saved_fifos=$(cat $sysctl_dir/protected_fifos 2>/dev/null)
raised=0
# Only a setting that was changed is written back, so where none could be
# raised (a read-only /proc/sys, say) nothing is written.
put_back_protections() {
    local name saved
    if ((raised)); then
        for name in regular fifos; do
            saved=saved_$name
            if [[ $(cat $sysctl_dir/protected_$name) != "${!saved}" ]]; then
                echo "${!saved}" >$sysctl_dir/protected_$name
            fi
        done
        raised=0
    fi
}
restore() {
    chattr -R -a -i "$top" 2>/dev/null
    rm -rf "$top"
    put_back_protections
}
trap restore EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
cp "$desc" "$top/desc.txt"
chmod 644 "$top/desc.txt"
# The other users may not reach the build tree: they run a copy of the
# program and its libraries, laid out as the program's run path expects.
build_bin=$(dirname "${program[-1]}")
lib_path=$(realpath --relative-to="$build_bin" "$lib_dir")
mkdir -p "$top/program/bin" "$top/program/bin/$lib_path"
cp "${program[-1]}" "$top/program/bin/"
cp --no-dereference "$lib_dir"/*.so* "$top/program/bin/$lib_path/"
chmod -R a+rX "$top/program"
program[-1]=$top/program/bin/$(basename "${program[-1]}")
# The loader reads a preload's path up to a space, and the build tree's path
# may hold one.
cp "$preload" "$top/fault_preload.so"
preload=$top/fault_preload.so
echo "working in $top ($(stat -f -c %T "$top"))"

# run <uid> <gid> <groups> [<preloaded call>]: the program in the case's
# folder as that user; status in $status, standard error in $top/stderr.
run() {
    local as=() env=()
    if [[ $1 != 0 ]]; then
        as=(setpriv --reuid "$1" --regid "$2" --groups "$3" --)
    fi
    if [[ -n ${4:-} ]]; then
        env=(env DORVEX_FAIL="$4" LD_PRELOAD="$preload"
            ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
    fi
    (cd "$dir" && "${as[@]}" "${env[@]}" "${program[@]}" obj_desc_file \
        ../desc.txt -link_type duplex_link) 2>"$top/stderr"
    status=$?
}

# The menu a plain run writes, to compare with.
current=expected
dir=$top/expected
mkdir "$dir"
run 0 0 0
cp "$dir/dorvex.ets" "$top/new_menu"
printf 'old menu\n' >"$top/old_menu"

# fresh <owner>:<group> <mode>: the case's folder, as that user's own.
fresh() {
    dir=$top/$current
    mkdir "$dir"
    chown "$1" "$dir"
    chmod "$2" "$dir"
}

# old_menu <owner>:<group> <mode>: the old menu in the case's folder.
old_menu() {
    cp "$top/old_menu" "$dir/dorvex.ets"
    chown "$1" "$dir/dorvex.ets"
    chmod "$2" "$dir/dorvex.ets"
}

# What a user relies on of the menu: its owner, group, bits and ACL, and
# its extended attributes but for the ACL, shown with no name.
keeps() {
    stat -c '%u:%g %a' "$dir/dorvex.ets"
    getfacl -cn "$dir/dorvex.ets" 2>/dev/null
    getfattr -d -m - --absolute-names "$dir/dorvex.ets" 2>/dev/null |
        grep -v '^#'
}

expect_status() {
    checks=$((checks + 1))
    ((status == $1)) || fail "status $status, not $1: $(cat "$top/stderr")"
}
expect_menu() {
    cmp -s "$dir/dorvex.ets" "$top/$1" || fail "the menu is not the $1"
}
expect_reason() {
    grep -qF "dorvex.ets: $1" "$top/stderr" ||
        fail "no \"$1\" in: $(cat "$top/stderr")"
}
expect_kept() {
    [[ $(keeps) == "$1" ]] || fail "kept $(keeps | tr '\n' ' '), not $1"
}
expect_owner() {
    [[ $(stat -c '%u:%g %a' "$dir/dorvex.ets") == "$1" ]] ||
        fail "$(stat -c '%u:%g %a' "$dir/dorvex.ets"), not $1"
}
expect_alone() {
    local left
    left=$(ls -A "$dir")
    [[ $left == dorvex.ets ]] || fail "the folder holds: $left"
}
same_inode() {
    [[ $(stat -c %i "$dir/dorvex.ets") == "$1" ]] ||
        fail "the menu was replaced, not written in place"
}
new_inode() {
    [[ $(stat -c %i "$dir/dorvex.ets") != "$1" ]] ||
        fail "the menu was written in place, not replaced"
}

# For the rows that play other users: 0 where they can run here.
others() {
    [[ -z $others_skip ]] || skip "$others_skip"
    [[ -z $others_skip ]]
}

# The user's own menu, write-protected: refused as in place, kept.
case_protected() {
    others || return
    fresh $user_a:$user_a 755
    old_menu $user_a:$user_a "$1"
    local before
    before=$(keeps)
    run $user_a $user_a $user_a
    expect_status 1
    expect_reason "Permission denied"
    expect_menu old_menu
    expect_kept "$before"
    expect_alone
}

# In a shared setgid folder, another user's menu is not taken over.
case_other_users() {
    others || return
    fresh $user_a:$staff 2775
    old_menu $user_a:$staff 644
    run $user_b $user_b $staff
    expect_status 1
    expect_reason "Permission denied"
    expect_menu old_menu
    expect_owner "$user_a:$staff 644"
}

# Root's menu in a setgid folder of another group keeps root's group.
case_setgid_group() {
    fresh 0:$staff 2775
    old_menu 0:0 640
    local inode
    inode=$(stat -c %i "$dir/dorvex.ets")
    run 0 0 0
    expect_status 0
    expect_menu new_menu
    expect_owner "0:0 640"
    new_inode "$inode"
    expect_alone
}

# A set-group-id bit for a group the user is not in: a change of mode
# drops it without a word, so the menu is written in place and ends as
# the user's own in-place write leaves it.
case_setgid_bit() {
    others || return
    fresh $user_b:$staff 2777
    mkdir "$dir/in_place"
    chown $user_b:$staff "$dir/in_place"
    old_menu $user_b:$staff 2644
    cp -p "$dir/dorvex.ets" "$dir/in_place/dorvex.ets"
    setpriv --reuid $user_b --regid $user_b --groups $user_b -- \
        sh -c 'cat "$1" >"$2"' sh "$top/new_menu" "$dir/in_place/dorvex.ets"
    local inode in_place
    inode=$(stat -c %i "$dir/dorvex.ets")
    in_place=$(stat -c '%u:%g %a' "$dir/in_place/dorvex.ets")
    rm -r "$dir/in_place"
    run $user_b $user_b $user_b
    expect_status 0
    expect_menu new_menu
    expect_owner "$in_place"
    same_inode "$inode"
    expect_alone
}

# An access ACL and a user attribute stay, and the mode's group bits stay
# the ACL's mask.
case_acl_and_xattr() {
    fresh 0:0 755
    old_menu 0:0 640
    if ! command -v setfacl >/dev/null || ! command -v setfattr >/dev/null; then
        skip "setfacl and setfattr (packages acl and attr) are not installed"
        return
    fi
    if ! setfacl -m u:nobody:rw "$dir/dorvex.ets" 2>/dev/null; then
        skip "no ACLs on $(stat -f -c %T "$dir")"
        return
    fi
    if ! setfattr -n user.note -v kept "$dir/dorvex.ets" 2>/dev/null; then
        skip "no user attributes on $(stat -f -c %T "$dir")"
        return
    fi
    local before inode
    before=$(keeps)
    inode=$(stat -c %i "$dir/dorvex.ets")
    run 0 0 0
    expect_status 0
    expect_menu new_menu
    expect_kept "$before"
    new_inode "$inode"
    expect_alone
}

# A menu bind-mounted from elsewhere, as a container volume is, is written
# through the mount.
case_bind_mount() {
    fresh 0:0 755
    old_menu 0:0 644
    cp "$top/old_menu" "$top/bind_source"
    if ! unshare -m true 2>/dev/null; then
        skip "no private mount namespace here"
        return
    fi
    (cd "$dir" && unshare -m sh -c '
        mount --bind "$1" dorvex.ets || exit 99
        shift
        "$@" obj_desc_file ../desc.txt -link_type duplex_link' sh \
        "$top/bind_source" "${program[@]}") 2>"$top/stderr"
    status=$?
    if ((status == 99)); then
        skip "no bind mount could be made"
        return
    fi
    expect_status 0
    cmp -s "$top/bind_source" "$top/new_menu" ||
        fail "the bind-mounted menu is not the new one"
    expect_alone
}

# Root's world-writable menu in a sticky world-writable folder, run by
# another user: the rename is refused, the menu is written in place.
case_sticky_folder() {
    others || return
    fresh 0:0 1777
    old_menu 0:0 666
    local inode
    inode=$(stat -c %i "$dir/dorvex.ets")
    run $user_b $user_b $user_b
    expect_status 0
    expect_menu new_menu
    expect_owner "0:0 666"
    same_inode "$inode"
    expect_alone
}

# An append-only folder keeps every name once made: no temporary file may
# be left there, and the menu is written in place.
case_append_only_folder() {
    fresh 0:0 755
    old_menu 0:0 644
    if ! chattr +a "$dir" 2>/dev/null; then
        skip "no append-only folders on $(stat -f -c %T "$dir")"
        return
    fi
    local inode
    inode=$(stat -c %i "$dir/dorvex.ets")
    run 0 0 0
    run 0 0 0
    chattr -a "$dir"
    expect_status 0
    expect_menu new_menu
    same_inode "$inode"
    expect_alone
}

# A refused fchmod or fchown: the new file would have another mode or
# owner, so the menu is written in place and keeps its own.
case_refused() {
    fresh 0:0 755
    old_menu "$2" "$3"
    if [[ ${#program[@]} -gt 1 ]]; then
        skip "a preload would reach the emulator, not the program"
        return
    fi
    local inode
    inode=$(stat -c %i "$dir/dorvex.ets")
    run 0 0 0 "$1"
    expect_status 0
    expect_menu new_menu
    expect_owner "$2 $3"
    same_inode "$inode"
    expect_alone
}

# The larger of two numbers.
at_least() {
    echo $(($1 > $2 ? $1 : $2))
}

# Another user's menu, or FIFO, in a sticky folder that others may write
# (world or group), with the kernel's protection of such files as the
# machine has it, and where asked for at each higher setting: the run is
# refused exactly where a plain open for writing with O_CREAT (the shell's
# ">") is refused, and then leaves the file alone.
case_sticky_protection() {
    others || return
    if [[ -z $saved_regular || -z $saved_fifos ]]; then
        skip "fs.protected_regular and fs.protected_fifos cannot be read here"
        return
    fi
    local settings=("$saved_regular $saved_fifos") level setting
    if [[ ${DORVEX_TEST_RAISE_PROTECTIONS:-} == 1 ]]; then
        for level in 1 2; do
            setting="$(at_least "$saved_regular" $level)"
            setting+=" $(at_least "$saved_fifos" $level)"
            [[ $setting == "${settings[-1]}" ]] || settings+=("$setting")
        done
    fi
    local base=$current regular fifos folder kind refused out readers
    local menu_reader refusal
    for setting in "${settings[@]}"; do
        read -r regular fifos <<<"$setting"
        current=$base.$regular.$fifos
        if [[ $setting != "${settings[0]}" ]]; then
            raised=1
            # The shell reports a write that its redirection refused, with
            # the system's reason last.
            if ! refusal=$({ echo "$regular" >$sysctl_dir/protected_regular &&
                echo "$fifos" >$sysctl_dir/protected_fifos; } 2>&1); then
                skip "the protections cannot be raised here: ${refusal##*: }"
                continue
            fi
        fi
        for folder in 1777 1775; do
            for kind in file fifo; do
                current=$base.$regular.$fifos.$folder.$kind
                fresh 0:$staff $folder
                if [[ $kind == file ]]; then
                    old_menu $user_a:$user_a 666
                    cp -p "$dir/dorvex.ets" "$dir/probe"
                else
                    mkfifo -m 666 "$dir/dorvex.ets" "$dir/probe"
                    chown $user_a:$user_a "$dir/dorvex.ets" "$dir/probe"
                    timeout 5 cat "$dir/probe" >/dev/null 2>&1 &
                    readers=$!
                    timeout 5 cat "$dir/dorvex.ets" >"$top/fifo_out" 2>&1 &
                    menu_reader=$!
                    readers="$readers $menu_reader"
                fi
                refused=0
                setpriv --reuid $user_b --regid $user_b --groups $staff -- \
                    sh -c ': >"$1"' sh "$dir/probe" 2>/dev/null || refused=1
                run $user_b $user_b $staff
                echo "$current: $( ((refused)) && echo refused || echo written)"
                if [[ $kind == fifo ]]; then
                    # The menu's reader has it all once it ends, which it
                    # does when the run has closed the FIFO; the readers of
                    # a refused FIFO are let go.
                    ((refused)) || wait "$menu_reader"
                    # shellcheck disable=SC2086
                    kill $readers 2>/dev/null
                    wait
                    out=$top/fifo_out
                else
                    out=$dir/dorvex.ets
                fi
                if ((refused)); then
                    expect_status 1
                    expect_reason "Permission denied"
                    [[ $kind == fifo ]] || expect_menu old_menu
                else
                    expect_status 0
                    cmp -s "$out" "$top/new_menu" ||
                        fail "the $kind does not hold the new menu"
                fi
                [[ $kind == fifo ]] || expect_owner "$user_a:$user_a 666"
                rm -f "$dir/probe"
                expect_alone
            done
        done
    done
    put_back_protections
    current=$base
}

# name            | case                     | its arguments
while IFS='|' read -r name call args; do
    name=${name// /}
    [[ -z $name || $name == \#* ]] && continue
    current=$name
    checks=0
    skips=0
    # shellcheck disable=SC2086
    $call $args
    if ((checks > 0)); then
        ran_rows=$((ran_rows + 1))
    elif ((skips > 0)); then
        skipped_rows+=("$name")
    else
        fail "the row checked nothing"
    fi
done <<'EOF'
protected_444     | case_protected          | 444
protected_000     | case_protected          | 000
other_users_menu  | case_other_users        |
setgid_group      | case_setgid_group       |
setgid_bit        | case_setgid_bit         |
acl_and_xattr     | case_acl_and_xattr      |
bind_mount        | case_bind_mount         |
sticky_folder     | case_sticky_folder      |
sticky_protection | case_sticky_protection  |
append_only       | case_append_only_folder |
refused_fchmod    | case_refused            | fchmod 0:0 666
refused_fchown    | case_refused            | fchown 65534:65534 644
EOF

if ((${#skipped_rows[@]} > 0)); then
    echo "skipped rows: ${skipped_rows[*]}"
fi
if ((failures > 0)); then
    exit 1
fi
if ((ran_rows == 0)); then
    echo "skipped: no row could run here"
    exit 77
fi
echo "all checks passed in $ran_rows rows"
