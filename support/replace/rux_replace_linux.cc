// rux_replace_linux: the Linux half of a replacement: the look at the old
// file, a new file beside it with all that the old one had and its rename
// over the name, the write in place under a lock, and the signals that
// must not leave a temporary name behind. The steps are rux_replace.h's.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "rux.h"
#include "rux_private.h"
#include "rux_replace.h"

// The lock's byte lies past 4 GiB: a build without 64-bit file offsets
// could not name it.
static_assert(sizeof(off_t) == 8, "files need 64-bit offsets");
#define RUX_REPLACE_LOCK_AT (static_cast<off_t>(RUX_REPLACE_LOCK_HIGH) << 32)
// The inode flags that stay with a replaced file: those its owner may set,
// and the no-copy-on-write flag, which only an empty file takes.
#define RUX_REPLACE_KEPT_FLAGS (FS_FL_USER_MODIFIABLE | FS_NOCOW_FL)

struct Replace_Run {
    const char *name;
    const char *text;
    size_t size;
    int flags;
    char folder[RUX_BUF_SIZE];              // the folder that name is in
    bool had_file;                          // a file had the name at the look
    struct stat old_stat;                   // that file, as the look found it
    int old_fd;                             // that file, opened to write, or -1
    int temp_fd;                            // the new file, or -1
    char temp_name[RUX_REPLACE_TEMP_SIZE];  // its name while it has one
    bool mask_kept;  // caller_mask holds the caller's signal mask
    sigset_t caller_mask;
};

static Rux_Replace_Step look(Replace_Run *run);
static Rux_Replace_Step make_temp(Replace_Run *run, Rux_Replace_Plan plan);
static Rux_Replace_Step match_old(Replace_Run *run);
static Rux_Replace_Step fill_temp(Replace_Run *run, Rux_Replace_Plan plan);
static Rux_Replace_Step move_in(Replace_Run *run);
static Rux_Replace_Step remove_temp(Replace_Run *run, Rux_Replace_Step step);
static Rux_Replace_Step write_in_place(Replace_Run *run);

// Whether a new file is still to take the name.
static bool renaming(Rux_Replace_Plan plan) {
    return plan == RUX_REPLACE_NEW_FILE || plan == RUX_REPLACE_RENAME;
}

int rux_replace_system_write(const char *name, const char *text, size_t size,
                             int flags, Rux_Replace_Error *error) {
    Replace_Run run = {name, text, size, flags, {},    false,
                       {},   -1,   -1,   {},    false, {}};

    rux_replace_folder(name, run.folder);
    Rux_Replace_Step step = look(&run);
    if (renaming(step.plan)) {
        step = make_temp(&run, step.plan);
    }
    if (step.plan == RUX_REPLACE_RENAME) {
        step = match_old(&run);
    }
    if (renaming(step.plan)) {
        step = fill_temp(&run, step.plan);
    }
    if (renaming(step.plan)) {
        step = move_in(&run);
    }
    step = remove_temp(&run, step);
    if (step.plan == RUX_REPLACE_IN_PLACE) {
        step = write_in_place(&run);
    }
    if (run.old_fd >= 0) {
        (void)close(run.old_fd);
    }
    rux_replace_report(&step, error);
    return step.plan == RUX_REPLACE_DONE;
}

// Whether a reason for which the new file cannot be made, named or renamed
// onto the name is the name's or the folder's (a bind mount, a sticky
// folder, another device), the process's limits, or a system that gives
// no randomness for a name: the old file may then still be written in
// place. Any other reason, a full disk among them, fails the run.
static bool for_the_name(int reason) {
    static const int reasons[] = {EACCES, EPERM,  EROFS,        EBUSY,  EXDEV,
                                  EMFILE, ENFILE, ENAMETOOLONG, EAGAIN, ENOSYS};
    for (const int one : reasons) {
        if (reason == one) {
            return true;
        }
    }
    return false;
}

// The step that follows a new file refused for reason.
static Rux_Replace_Step in_place_or_failed(int writing, const char *name,
                                           int reason) {
    if (for_the_name(reason)) {
        return rux_replace_next(RUX_REPLACE_IN_PLACE);
    }
    return rux_replace_failed(writing, name, reason);
}

// The file judged writable is opened as fopen's "w" opens it, with
// O_CREAT, so that the kernel's protection of other users' files in sticky
// folders acts, and without the truncation. A FIFO put in the file's place
// since the look must not hold the run up, so the open does not wait;
// where a lease holds it up (a file server's), the lease is broken and
// waited for as fopen's open waits.
static int open_to_write(const char *name) {
    const int fd = open(
        name, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EWOULDBLOCK) {
        return fd;
    }
    return open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
}

// A plain file with one name is replaced; a link, a device or a file with
// more names is what the user made of the name, and is written through. A
// name that another run replaced between the look and the open is looked
// at again, up to RUX_REPLACE_TRIES times.
static Rux_Replace_Step look(Replace_Run *run) {
    struct stat open_stat;

    for (int i = 0; i < RUX_REPLACE_TRIES; i++) {
        if (lstat(run->name, &run->old_stat) != 0) {
            const int reason = errno;
            run->had_file = false;
            if (reason == ENOENT) {
                return rux_replace_next(RUX_REPLACE_NEW_FILE);
            }
            return rux_replace_failed(0, run->name, reason);
        }
        run->had_file = true;
        const bool plain_file =
            S_ISREG(run->old_stat.st_mode) && run->old_stat.st_nlink == 1;
        if (!plain_file) {
            return rux_replace_next(RUX_REPLACE_IN_PLACE);
        }
        run->old_fd = open_to_write(run->name);
        if (run->old_fd < 0) {
            return rux_replace_failed(0, run->name, errno);
        }
        if (fstat(run->old_fd, &open_stat) != 0) {
            return rux_replace_failed(0, run->name, errno);
        }
        const bool same_file = open_stat.st_dev == run->old_stat.st_dev &&
                               open_stat.st_ino == run->old_stat.st_ino;
        if (same_file) {
            return rux_replace_next(RUX_REPLACE_RENAME);
        }
        (void)close(run->old_fd);
        run->old_fd = -1;
    }
    // Still changing hands: written in place, whole, under the lock.
    return rux_replace_next(RUX_REPLACE_IN_PLACE);
}

// What the signal handler works with: the named temporary file that a
// signal must remove, and the caller's actions that come back after. The
// handler reads only what is set before armed, and only armed is written
// while signals can come.
struct Replace_Signals {
    volatile sig_atomic_t armed;
    char temp_path[RUX_REPLACE_TEMP_SIZE];  // the whole temporary name
    struct sigaction old_actions[NSIG];
    unsigned char caught[NSIG];  // nonzero where the handler took over
};
static Replace_Signals replace_signals;

// Whether sig's default action ends the process; SIGKILL and SIGSTOP
// cannot be caught at all.
static bool ends_the_process(int sig) {
    static const int others[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP,
                                 SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};
    for (const int other : others) {
        if (sig == other) {
            return false;
        }
    }
    return true;
}

// Removes the temporary file, then ends the process by the same signal as
// it would have ended without the handler: the signal stays blocked until
// the handler returns, and then takes its default action.
static void remove_temp_and_reraise(int sig) {
    if (replace_signals.armed) {
        (void)unlink(replace_signals.temp_path);
    }
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

// Blocks every signal, as they must be whenever a temporary name comes or
// goes, so that the handler never sees a name half made or already renamed
// away. The first hold keeps the caller's mask for release_signals.
static void hold_signals(Replace_Run *run) {
    sigset_t all;

    (void)sigfillset(&all);
    (void)sigprocmask(SIG_BLOCK, &all,
                      run->mask_kept ? nullptr : &run->caller_mask);
    run->mask_kept = true;
}

// The caller's mask again while the new file is filled; a handler that
// arm_handler set stays.
static void let_signals_through(Replace_Run *run) {
    (void)sigprocmask(SIG_SETMASK, &run->caller_mask, nullptr);
}

// For a file named while it is written, each signal that ends the process
// removes the name first. A signal that the caller ignores stays ignored,
// as under nohup, and one whose default ends nothing stays the caller's.
// The numbers that the C library keeps for itself refuse a handler. Called
// with the signals held.
static void arm_handler(const Replace_Run *run) {
    struct sigaction action;

    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temp_and_reraise;
    (void)sigfillset(&action.sa_mask);
    // The whole name, which may be longer than any name a report holds.
    (void)std::snprintf(replace_signals.temp_path,
                        sizeof replace_signals.temp_path, "%s", run->temp_name);
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction *const old_action = &replace_signals.old_actions[sig];
        replace_signals.caught[sig] =
            ends_the_process(sig) && sigaction(sig, nullptr, old_action) == 0 &&
            old_action->sa_handler != SIG_IGN &&
            sigaction(sig, &action, nullptr) == 0;
    }
    replace_signals.armed = 1;
}

// The caller's signal actions and mask, as they were before the
// replacement touched them.
static void release_signals(Replace_Run *run) {
    replace_signals.armed = 0;
    for (int sig = 1; sig < NSIG; sig++) {
        if (replace_signals.caught[sig]) {
            (void)sigaction(sig, &replace_signals.old_actions[sig], nullptr);
            replace_signals.caught[sig] = 0;
        }
    }
    if (run->mask_kept) {
        (void)sigprocmask(SIG_SETMASK, &run->caller_mask, nullptr);
    }
    run->mask_kept = false;
}

// temp_name receives a fresh temporary name beside the name, from the
// system's randomness; where it has none to give yet, or none to this
// process, there is no name.
static Rux_Replace_Outcome draw_temp_name(Replace_Run *run) {
    unsigned char bytes[RUX_REPLACE_SUFFIX_SIZE];

    const ssize_t drawn = getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
    if (drawn < 0) {
        return Rux_Replace_Outcome{false, errno};
    }
    if (drawn != static_cast<ssize_t>(sizeof bytes)) {
        return Rux_Replace_Outcome{false, EAGAIN};
    }
    rux_replace_temp_name(run->name, bytes, run->temp_name);
    return Rux_Replace_Outcome{true, 0};
}

// Gives the new file a free temporary name beside the name: creates it
// there with mode, or links the unnamed file there through the process's
// fd folder. A name that another file has is tried again with a fresh
// suffix, up to RUX_REPLACE_TRIES times.
static Rux_Replace_Outcome name_temp(Replace_Run *run, mode_t mode) {
    const bool unnamed = run->temp_fd >= 0;
    char fd_path[32];

    (void)std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d",
                        run->temp_fd);
    for (int i = 0; i < RUX_REPLACE_TRIES; i++) {
        const Rux_Replace_Outcome drawn = draw_temp_name(run);
        if (!drawn.done) {
            return drawn;
        }
        bool made = false;
        if (unnamed) {
            made = linkat(AT_FDCWD, fd_path, AT_FDCWD, run->temp_name,
                          AT_SYMLINK_FOLLOW) == 0;
        } else {
            run->temp_fd = open(run->temp_name,
                                O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
            made = run->temp_fd >= 0;
        }
        if (made) {
            return Rux_Replace_Outcome{true, 0};
        }
        const int reason = errno;
        // The name tried was never made: after EEXIST it is another's.
        run->temp_name[0] = '\0';
        if (reason != EEXIST) {
            return Rux_Replace_Outcome{false, reason};
        }
    }
    return Rux_Replace_Outcome{false, EEXIST};
}

// Whether the folder keeps every name once made (append-only or
// immutable): a temporary file there could be neither renamed nor removed.
static bool folder_keeps_names(const char *folder) {
    int folder_flags = 0;

    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool got = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &folder_flags) == 0;
    if (fd >= 0) {
        (void)close(fd);
    }
    return got && (folder_flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The new file, made beside the name and closed to others until it has
// the old file's owner. It stays unnamed where the system allows, since
// even a kill that no handler sees then leaves nothing; it gets a name
// only in move_in, with the signals held up to its rename, so it needs no
// handler. A file named now has the signals held while its name comes,
// and a handler that removes the name for each signal that ends the
// process. A folder that takes no new file for the name's or the folder's
// sake leaves the old file to be written in place.
static Rux_Replace_Step make_temp(Replace_Run *run, Rux_Replace_Plan plan) {
    const mode_t mode = plan == RUX_REPLACE_RENAME ? 0600 : 0666;

    if (folder_keeps_names(run->folder)) {
        return rux_replace_next(RUX_REPLACE_IN_PLACE);
    }
    const bool may_be_unnamed =
        !(run->flags & RUX_REPLACE_NAMED) && access("/proc/self/fd", X_OK) == 0;
    if (may_be_unnamed) {
        run->temp_fd = open(run->folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    }
    if (run->temp_fd >= 0) {
        return rux_replace_next(plan);
    }
    // Where the system has no unnamed files, or refuses one here, a named
    // file is tried, and its own refusal decides.
    hold_signals(run);
    const Rux_Replace_Outcome named = name_temp(run, mode);
    if (named.done) {
        arm_handler(run);
    }
    let_signals_through(run);
    if (!named.done) {
        return in_place_or_failed(0, run->folder, named.reason);
    }
    return rux_replace_next(plan);
}

// Room for every attribute name of both files, and for any one value.
static char names[2 * XATTR_LIST_MAX];
static char old_value[XATTR_SIZE_MAX];
static char temp_value[XATTR_SIZE_MAX];

// The names of fd's attributes, each ended by a NUL, into names; the
// length, 0 where the file system has none, or -1.
static ssize_t attribute_names(int fd, char *names_out) {
    const ssize_t length = flistxattr(fd, names_out, XATTR_LIST_MAX);
    if (length < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
        return 0;
    }
    return length;
}

// The new file gets the old one's attributes (its access ACL, a security
// label, user attributes) and loses any it got that the old one lacks,
// such as a folder's default ACL. What is already the same is left alone,
// so a label that the process may not set stops nothing where the system
// gave the new file the same one.
static bool match_attributes(const Replace_Run *run) {
    const ssize_t old_length = attribute_names(run->old_fd, names);
    const ssize_t temp_length =
        old_length < 0 ? -1 : attribute_names(run->temp_fd, names + old_length);
    bool matched = temp_length >= 0;

    // The old file's names, then the new file's.
    for (ssize_t at = 0; matched && at < old_length + temp_length;
         at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char *const name = names + at;
        const ssize_t temp_size =
            fgetxattr(run->temp_fd, name, temp_value, sizeof temp_value);
        const ssize_t size =
            fgetxattr(run->old_fd, name, old_value, sizeof old_value);
        if (size < 0) {
            matched = errno == ENODATA && fremovexattr(run->temp_fd, name) == 0;
        } else if (temp_size != size ||
                   std::memcmp(old_value, temp_value,
                               static_cast<size_t>(size)) != 0) {
            matched = fsetxattr(run->temp_fd, name, old_value,
                                static_cast<size_t>(size), 0) == 0;
        }
    }
    return matched;
}

// The inode flags that a file's owner may set (no-dump, no-atime, sync,
// no-copy-on-write and the rest) are the old file's, less any the folder
// handed down; a file system without them has none to keep. The outcome is
// read back: a flag the new file would not take leaves the old file to be
// written in place.
static bool match_inode_flags(const Replace_Run *run) {
    int old_flags = 0;
    int temp_flags = 0;

    if (ioctl(run->old_fd, FS_IOC_GETFLAGS, &old_flags) != 0) {
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL;
    }
    if (ioctl(run->temp_fd, FS_IOC_GETFLAGS, &temp_flags) != 0) {
        return false;
    }
    const int wanted = (temp_flags & ~RUX_REPLACE_KEPT_FLAGS) |
                       (old_flags & RUX_REPLACE_KEPT_FLAGS);
    if (temp_flags != wanted &&
        (ioctl(run->temp_fd, FS_IOC_SETFLAGS, &wanted) != 0 ||
         ioctl(run->temp_fd, FS_IOC_GETFLAGS, &temp_flags) != 0)) {
        return false;
    }
    return (temp_flags & RUX_REPLACE_KEPT_FLAGS) ==
           (old_flags & RUX_REPLACE_KEPT_FLAGS);
}

// The owner goes first, since a change of owner clears the set-id bits and
// a file capability; the bits go last. The new file's own ids are what
// counts: a folder's set-group-id bit gives it the folder's group, not the
// process's. The outcome is read back, since a change of mode may drop a
// set-group-id bit without a word. All of it comes before the text, so the
// text's write clears set-id bits and a file capability just as a write in
// place would clear them. A file that cannot have all of it leaves the old
// file to be written in place.
static Rux_Replace_Step match_old(Replace_Run *run) {
    struct stat temp_stat;
    const struct stat *const old_stat = &run->old_stat;
    const mode_t old_mode = old_stat->st_mode & 07777;

    bool matched = fstat(run->temp_fd, &temp_stat) == 0;
    if (matched && (temp_stat.st_uid != old_stat->st_uid ||
                    temp_stat.st_gid != old_stat->st_gid)) {
        matched = fchown(run->temp_fd, old_stat->st_uid, old_stat->st_gid) == 0;
    }
    matched = matched && match_attributes(run) && match_inode_flags(run) &&
              fchmod(run->temp_fd, old_mode) == 0 &&
              fstat(run->temp_fd, &temp_stat) == 0;
    const bool same_owner = matched && temp_stat.st_uid == old_stat->st_uid &&
                            temp_stat.st_gid == old_stat->st_gid;
    const bool same_mode = matched && (temp_stat.st_mode & 07777) == old_mode;
    if (!same_owner || !same_mode) {
        return rux_replace_next(RUX_REPLACE_IN_PLACE);
    }
    return rux_replace_next(RUX_REPLACE_RENAME);
}

// Writes the size bytes of text to fd: a write that a signal interrupted
// is tried again, and one that took only part is followed by one of the
// rest. A write that takes nothing at all is a full device, as the system
// would have said.
static Rux_Replace_Outcome write_all(int fd, const char *text, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd, text, size);
        if (done < 0 && errno != EINTR) {
            return Rux_Replace_Outcome{false, errno};
        }
        if (done == 0) {
            return Rux_Replace_Outcome{false, ENOSPC};
        }
        if (done > 0) {
            text += done;
            size -= static_cast<size_t>(done);
        }
    }
    return Rux_Replace_Outcome{true, 0};
}

// The text goes into the new file while the caller's signal mask holds: a
// file named in make_temp has the handler, which removes its name for a
// signal that ends the process.
static Rux_Replace_Step fill_temp(Replace_Run *run, Rux_Replace_Plan plan) {
    const Rux_Replace_Outcome wrote =
        write_all(run->temp_fd, run->text, run->size);
    if (!wrote.done) {
        return rux_replace_failed(1, run->name, wrote.reason);
    }
    return rux_replace_next(plan);
}

// The new file, closed, takes the name. The signals are held from here to
// the end of remove_temp, so that an unnamed file gets its name, and a
// named one loses it, with no handler to see it. A rename refused for the
// name's own sake (a bind mount, a sticky folder, another device) leaves
// the text to be written in place; any other failure leaves the old file
// as it was.
static Rux_Replace_Step move_in(Replace_Run *run) {
    hold_signals(run);
    if (run->temp_name[0] == '\0') {
        const Rux_Replace_Outcome named = name_temp(run, 0);
        if (!named.done) {
            return in_place_or_failed(1, run->folder, named.reason);
        }
    }
    const int closed = close(run->temp_fd);
    const int close_reason = errno;
    run->temp_fd = -1;
    if (closed != 0) {
        return rux_replace_failed(1, run->name, close_reason);
    }
    if (rename(run->temp_name, run->name) != 0) {
        return in_place_or_failed(1, run->name, errno);
    }
    run->temp_name[0] = '\0';
    return rux_replace_next(RUX_REPLACE_DONE);
}

// A new file that did not take the name goes: closed, and its name, where
// it has one, removed with the signals held. Then the caller's signal actions
// and mask come back. A temporary name that cannot be taken away is what
// the report names, so that the user can remove it.
static Rux_Replace_Step remove_temp(Replace_Run *run, Rux_Replace_Step step) {
    if (run->temp_fd >= 0) {
        (void)close(run->temp_fd);
        run->temp_fd = -1;
    }
    if (run->temp_name[0] != '\0') {
        hold_signals(run);
        const bool removed = unlink(run->temp_name) == 0;
        const int reason = errno;
        // A name that someone else removed already is gone all the same.
        if (!removed && reason != ENOENT) {
            step = rux_replace_failed(1, run->temp_name, reason);
        }
    }
    release_signals(run);
    return step;
}

// Whether the lock that refused this run's is another run's: an open-file
// lock on the lock's byte alone. Any other lock over the byte is a
// reader's, such as a lock over the whole file, which must hold a run up
// no more than it holds up fopen. F_OFD_GETLK names one lock in the way;
// where it cannot tell, or the lock went meanwhile, the lock is tried
// again.
static bool held_by_a_run(int fd, const struct flock *wanted) {
    struct flock holder = *wanted;

    if (fcntl(fd, F_OFD_GETLK, &holder) != 0) {
        return true;
    }
    const bool let_go = holder.l_type == F_UNLCK;
    const bool on_the_byte =
        holder.l_start == RUX_REPLACE_LOCK_AT && holder.l_len == 1;
    const bool open_file_lock = holder.l_pid == -1;
    return let_go || (on_the_byte && open_file_lock);
}

// Takes the lock that runs of this program hold while they write a file in
// place, so that the file ends as one run's whole text: an open-file lock
// on one byte far past the text, which neither a reader's flock nor
// another program's lock on the text's bytes holds up. Done once the file
// is locked, and where it is written without: its file system has no such
// locks, or a reader's lock is in the way. Fails with RUX_ERROR_HELD where
// another run keeps the lock past the wait, else with the system's reason.
static Rux_Replace_Outcome lock_for_writing(int fd) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    struct flock lock;

    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = RUX_REPLACE_LOCK_AT;
    lock.l_len = 1;
    for (int i = 0; i < RUX_REPLACE_LOCK_TRIES; i++) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            return Rux_Replace_Outcome{true, 0};
        }
        const int reason = errno;
        const bool no_such_locks =
            reason == ENOLCK || reason == EOPNOTSUPP || reason == EINVAL;
        const bool refused = reason == EAGAIN || reason == EACCES;
        if (no_such_locks) {
            return Rux_Replace_Outcome{true, 0};
        }
        if (!refused && reason != EINTR) {
            return Rux_Replace_Outcome{false, reason};
        }
        if (refused && !held_by_a_run(fd, &lock)) {
            return Rux_Replace_Outcome{true, 0};
        }
        (void)nanosleep(&pause, nullptr);
    }
    return Rux_Replace_Outcome{false, RUX_ERROR_HELD};
}

// A plain file is locked and cut, then given the text; a device or a FIFO
// only the text. Until the cut the file is as it was; a file that cannot
// be looked at is not written at all.
static Rux_Replace_Step write_through(const Replace_Run *run, int fd) {
    struct stat fd_stat;

    if (fstat(fd, &fd_stat) != 0) {
        return rux_replace_failed(0, run->name, errno);
    }
    if (S_ISREG(fd_stat.st_mode)) {
        const Rux_Replace_Outcome locked = lock_for_writing(fd);
        if (!locked.done) {
            return rux_replace_failed(0, run->name, locked.reason);
        }
        if (ftruncate(fd, 0) != 0) {
            return rux_replace_failed(1, run->name, errno);
        }
    }
    const Rux_Replace_Outcome wrote = write_all(fd, run->text, run->size);
    if (!wrote.done) {
        return rux_replace_failed(1, run->name, wrote.reason);
    }
    return rux_replace_next(RUX_REPLACE_DONE);
}

// The file is cut, then the text written through the name, as fopen's "w"
// leaves it: a run that fails leaves the start of its text, never that
// over the tail of the old one. The file that the look opened is written
// through that descriptor. A new file is created as fopen's "w" creates
// it; where it cannot be, the report names the folder.
static Rux_Replace_Step write_in_place(Replace_Run *run) {
    int fd = run->old_fd;

    run->old_fd = -1;
    if (fd < 0) {
        fd = open(run->name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        const int reason = errno;
        return rux_replace_failed(0, run->had_file ? run->name : run->folder,
                                  reason);
    }
    const Rux_Replace_Step step = write_through(run, fd);
    const bool closed = close(fd) == 0;
    const int close_reason = errno;
    if (step.plan == RUX_REPLACE_DONE && !closed) {
        return rux_replace_failed(1, run->name, close_reason);
    }
    return step;
}
