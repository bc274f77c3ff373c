// rux_replace_linux: the Linux half of a replacement: the look at the old
// file, a new file with all that the old one had and its rename, the write
// in place under a lock, and the signals that must not leave a name behind.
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

// Tries at a free temporary name, and looks at a name that other runs keep
// replacing, before giving up; each name try takes a fresh random suffix.
#define RUX_REPLACE_TRIES 100
// How often, 10 ms apart, a lock that another run holds is tried again.
#define RUX_REPLACE_LOCK_TRIES 200
// The byte that runs lock while they write a file in place: far past any
// menu's end, so that no reader's lock on the text holds a run up, and the
// same as on Windows.
#define RUX_REPLACE_LOCK_AT (static_cast<off_t>(0x7FFFFFFF) << 32)
// The inode flags that stay with a replaced file: those its owner may set,
// and the no-copy-on-write flag, which only an empty file takes.
#define RUX_REPLACE_KEPT_FLAGS (FS_FL_USER_MODIFIABLE | FS_NOCOW_FL)

struct Replace_Run {
    const char *name;
    const char *text;
    size_t size;
    Rux_Replace_Error *error;
    char folder[RUX_BUF_SIZE];  // the folder that name is in
    struct stat old_stat;       // the name's file as the look found it; a
                                // st_mode of 0 where no file had the name
    int old_fd;                 // that file, opened to write, or -1
    int temp_fd;                // the new file, or -1
    char temp_name[RUX_REPLACE_TEMP_SIZE];  // its name while it has one
};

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
static int ends_the_process(int sig) {
    static const int others[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP,
                                 SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};
    for (const int other : others) {
        if (sig == other) {
            return 0;
        }
    }
    return 1;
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
// away, and for a file named while it is written has each signal that ends
// the process remove the name. An unnamed file gets its name only while the
// signals stay blocked up to its rename, so it needs no handler. A signal
// that the caller ignores stays ignored, as under nohup. The numbers that
// the C library keeps for itself refuse a handler.
static void hold_signals(sigset_t *old_mask, int named) {
    struct sigaction action;

    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temp_and_reraise;
    (void)sigfillset(&action.sa_mask);
    (void)sigprocmask(SIG_BLOCK, &action.sa_mask, old_mask);
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction *const old_action = &replace_signals.old_actions[sig];
        replace_signals.caught[sig] =
            named && ends_the_process(sig) &&
            sigaction(sig, nullptr, old_action) == 0 &&
            old_action->sa_handler != SIG_IGN &&
            sigaction(sig, &action, nullptr) == 0;
    }
}

static void release_signals(const sigset_t *old_mask) {
    replace_signals.armed = 0;
    for (int sig = 1; sig < NSIG; sig++) {
        if (replace_signals.caught[sig]) {
            (void)sigaction(sig, &replace_signals.old_actions[sig], nullptr);
        }
    }
    (void)sigprocmask(SIG_SETMASK, old_mask, nullptr);
}

// Where the new file cannot be made, named or renamed onto the name for a
// reason of the name's or the folder's (a bind mount, a sticky folder,
// another device), of the process's limits or of a system that gives no
// randomness for a name, the old file may still be written in place.
static int allows_in_place(int error_number) {
    return error_number == EACCES || error_number == EPERM ||
           error_number == EROFS || error_number == EBUSY ||
           error_number == EXDEV || error_number == EMFILE ||
           error_number == ENFILE || error_number == ENAMETOOLONG ||
           error_number == EAGAIN || error_number == ENOSYS;
}

// Gives the new file a free temporary name beside the name, with the
// signals held: creates it, or links the unnamed file there through the
// process's fd folder. The plan stays where it is named.
static Rux_Replace_Plan name_temp(Replace_Run *run, mode_t mode,
                                  Rux_Replace_Plan plan) {
    char fd_path[32];
    const int unnamed = run->temp_fd >= 0;
    int named = 0;

    (void)std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d",
                        run->temp_fd);
    errno = EEXIST;
    for (int i = 0; i < RUX_REPLACE_TRIES && !named && errno == EEXIST &&
                    rux_replace_temp_name(run->name, run->temp_name);
         i++) {
        if (unnamed) {
            named = linkat(AT_FDCWD, fd_path, AT_FDCWD, run->temp_name,
                           AT_SYMLINK_FOLLOW) == 0;
        } else {
            run->temp_fd = open(run->temp_name,
                                O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
            named = run->temp_fd >= 0;
        }
    }
    if (named) {
        // The whole name, which may be longer than any name a report holds.
        (void)std::snprintf(replace_signals.temp_path,
                            sizeof replace_signals.temp_path, "%s",
                            run->temp_name);
        replace_signals.armed = 1;
        return plan;
    }
    // The name tried was never made: after EEXIST it is another's.
    run->temp_name[0] = '\0';
    return allows_in_place(errno)
               ? RUX_REPLACE_IN_PLACE
               : rux_replace_fail(run->error, unnamed, run->folder, errno);
}

// Nonzero where the folder keeps every name once made (append-only or
// immutable): a temporary file there could be neither renamed nor removed.
static int folder_keeps_names(const char *folder) {
    int folder_flags = 0;

    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int got = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &folder_flags) == 0;
    if (fd >= 0) {
        (void)close(fd);
    }
    return got && (folder_flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The file judged writable is opened as fopen's "w" opens it, with
// O_CREAT, so that the kernel's protection of other users' files in sticky
// folders acts, and without the truncation. A name that another run
// replaced between the look and the open is looked at again.
static Rux_Replace_Plan look(Replace_Run *run) {
    struct stat open_stat;

    for (int i = 0; i < RUX_REPLACE_TRIES; i++) {
        if (lstat(run->name, &run->old_stat) != 0) {
            run->old_stat.st_mode = 0;
            return errno == ENOENT
                       ? RUX_REPLACE_NEW_FILE
                       : rux_replace_fail(run->error, 0, run->name, errno);
        }
        if (!S_ISREG(run->old_stat.st_mode) || run->old_stat.st_nlink > 1) {
            return RUX_REPLACE_IN_PLACE;
        }
        // A FIFO put in the file's place since the look must not hold the
        // run up, so the open does not wait; where a lease holds it up (a
        // file server's), the lease is broken and waited for as fopen's
        // open waits.
        run->old_fd =
            open(run->name,
                 O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
        if (run->old_fd < 0 && errno == EWOULDBLOCK) {
            run->old_fd = open(run->name,
                               O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        }
        if (run->old_fd < 0 || fstat(run->old_fd, &open_stat) != 0) {
            return rux_replace_fail(run->error, 0, run->name, errno);
        }
        if (open_stat.st_dev == run->old_stat.st_dev &&
            open_stat.st_ino == run->old_stat.st_ino) {
            return RUX_REPLACE_RENAME;
        }
        (void)close(run->old_fd);
        run->old_fd = -1;
    }
    // Still changing hands: written in place, whole, under the lock.
    return RUX_REPLACE_IN_PLACE;
}

// Whether a new file is still to take the name.
static int renaming(Rux_Replace_Plan plan) {
    return plan == RUX_REPLACE_NEW_FILE || plan == RUX_REPLACE_RENAME;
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
static int match_attributes(const Replace_Run *run) {
    const ssize_t old_length = attribute_names(run->old_fd, names);
    const ssize_t temp_length =
        old_length < 0 ? -1 : attribute_names(run->temp_fd, names + old_length);
    int matched = temp_length >= 0;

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
static int match_inode_flags(const Replace_Run *run) {
    int old_flags = 0;
    int temp_flags = 0;

    if (ioctl(run->old_fd, FS_IOC_GETFLAGS, &old_flags) != 0) {
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL;
    }
    if (ioctl(run->temp_fd, FS_IOC_GETFLAGS, &temp_flags) != 0) {
        return 0;
    }
    const int wanted = (temp_flags & ~RUX_REPLACE_KEPT_FLAGS) |
                       (old_flags & RUX_REPLACE_KEPT_FLAGS);
    if (temp_flags != wanted &&
        (ioctl(run->temp_fd, FS_IOC_SETFLAGS, &wanted) != 0 ||
         ioctl(run->temp_fd, FS_IOC_GETFLAGS, &temp_flags) != 0)) {
        return 0;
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
// place would clear them.
static int match_old(const Replace_Run *run) {
    struct stat temp_stat;
    const struct stat *const old_stat = &run->old_stat;
    const mode_t old_mode = old_stat->st_mode & 07777;
    int matched = fstat(run->temp_fd, &temp_stat) == 0;

    if (matched && (temp_stat.st_uid != old_stat->st_uid ||
                    temp_stat.st_gid != old_stat->st_gid)) {
        matched = fchown(run->temp_fd, old_stat->st_uid, old_stat->st_gid) == 0;
    }
    matched = matched && match_attributes(run) && match_inode_flags(run);
    return matched && fchmod(run->temp_fd, old_mode) == 0 &&
           fstat(run->temp_fd, &temp_stat) == 0 &&
           temp_stat.st_uid == old_stat->st_uid &&
           temp_stat.st_gid == old_stat->st_gid &&
           (temp_stat.st_mode & 07777) == old_mode;
}

static int write_all(int fd, const char *bytes, size_t size) {
    while (size > 0) {
        const ssize_t done = write(fd, bytes, size);
        if (done < 0 && errno != EINTR) {
            return 0;
        }
        if (done > 0) {
            bytes += done;
            size -= static_cast<size_t>(done);
        }
    }
    return 1;
}

// Gives the new file the text and all that the old one had, and a name
// beside the old one: signals are held from the naming to the rename or
// the removal, but for the write, so only a kill that no handler sees can
// leave the name. An unnamed file is named only after the write, with the
// signals held up to its rename. The plan stays where the file is ready to
// take the name.
static Rux_Replace_Plan fill_new_file(Replace_Run *run, Rux_Replace_Plan plan,
                                      mode_t mode, const sigset_t *old_mask) {
    sigset_t held;

    if (run->temp_fd < 0) {
        plan = name_temp(run, mode, plan);
    }
    if (renaming(plan)) {
        (void)sigprocmask(SIG_SETMASK, old_mask, &held);
        if (plan == RUX_REPLACE_RENAME && !match_old(run)) {
            plan = RUX_REPLACE_IN_PLACE;
        } else if (!write_all(run->temp_fd, run->text, run->size)) {
            plan = rux_replace_fail(run->error, 1, run->name, errno);
        }
        (void)sigprocmask(SIG_SETMASK, &held, nullptr);
    }
    if (renaming(plan) && run->temp_name[0] == '\0') {
        plan = name_temp(run, mode, plan);
    }
    return plan;
}

// The new file, closed, takes the name. A rename refused for the name's own
// sake (a bind mount, a sticky folder, another device) leaves the text to
// be written in place; a failure of the folder's leaves the old file as it
// was. A temporary name that cannot be taken away is what the report names,
// so that the user can remove it.
static Rux_Replace_Plan move_new_file(Replace_Run *run, Rux_Replace_Plan plan) {
    if (run->temp_fd >= 0 && close(run->temp_fd) != 0 && renaming(plan)) {
        plan = rux_replace_fail(run->error, 1, run->name, errno);
    }
    run->temp_fd = -1;
    if (renaming(plan) && rename(run->temp_name, run->name) == 0) {
        run->temp_name[0] = '\0';
        plan = RUX_REPLACE_DONE;
    } else if (renaming(plan)) {
        plan = allows_in_place(errno)
                   ? RUX_REPLACE_IN_PLACE
                   : rux_replace_fail(run->error, 1, run->name, errno);
    }
    if (run->temp_name[0] != '\0' && unlink(run->temp_name) != 0) {
        plan = rux_replace_fail(run->error, 1, run->temp_name, errno);
    }
    return plan;
}

// A new file with the text and all that the old one had takes the name.
// It stays unnamed where the system allows, since even a kill that no
// handler sees then leaves nothing, and is closed to others until it has
// the old file's owner.
static Rux_Replace_Plan replace_whole(Replace_Run *run, int flags,
                                      Rux_Replace_Plan plan) {
    const mode_t mode = plan == RUX_REPLACE_RENAME ? 0600 : 0666;
    sigset_t old_mask;

    if (folder_keeps_names(run->folder)) {
        return RUX_REPLACE_IN_PLACE;
    }
    if (!(flags & RUX_REPLACE_NAMED) && access("/proc/self/fd", X_OK) == 0) {
        run->temp_fd = open(run->folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    }
    hold_signals(&old_mask, run->temp_fd < 0);
    plan = move_new_file(run, fill_new_file(run, plan, mode, &old_mask));
    release_signals(&old_mask);
    return plan;
}

// Takes the lock that runs of this program hold while they write a file in
// place, so that the file ends as one run's whole text: an open-file lock
// on one byte far past the text, which neither a reader's flock nor
// another program's lock on the text's bytes holds up. Returns 0 once the
// file is locked, or where its file system has no such locks and it is
// written without; else the reason, RUX_ERROR_HELD where another run keeps
// the lock past the wait.
static int lock_for_writing(int fd) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    struct flock lock;

    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = RUX_REPLACE_LOCK_AT;
    lock.l_len = 1;
    for (int i = 0; i < RUX_REPLACE_LOCK_TRIES; i++) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            return 0;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL
                       ? 0
                       : errno;
        }
        (void)nanosleep(&pause, nullptr);
    }
    return RUX_ERROR_HELD;
}

// The file is cut, then the text written through the name, as fopen's "w"
// leaves it: a run that fails leaves the start of its text, never that
// over the tail of the old one. A new file is created as fopen's "w"
// creates it; where it cannot be, the report names the folder.
static Rux_Replace_Plan write_in_place(Replace_Run *run) {
    struct stat fd_stat;
    Rux_Replace_Plan plan = RUX_REPLACE_DONE;

    const int fd =
        run->old_fd >= 0
            ? run->old_fd
            : open(run->name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    run->old_fd = -1;
    if (fd < 0) {
        return rux_replace_fail(
            run->error, 0, run->old_stat.st_mode != 0 ? run->name : run->folder,
            errno);
    }
    // Only a plain file is locked and cut; one that cannot be looked at is
    // not written at all. Until the cut the file is as it was.
    const int looked = fstat(fd, &fd_stat) == 0;
    const int regular = looked && S_ISREG(fd_stat.st_mode);
    const int not_ready = !looked ? errno : regular ? lock_for_writing(fd) : 0;
    if (not_ready != 0) {
        plan = rux_replace_fail(run->error, 0, run->name, not_ready);
    } else if ((regular && ftruncate(fd, 0) != 0) ||
               !write_all(fd, run->text, run->size)) {
        plan = rux_replace_fail(run->error, 1, run->name, errno);
    }
    if (close(fd) != 0 && plan == RUX_REPLACE_DONE) {
        plan = rux_replace_fail(run->error, 1, run->name, errno);
    }
    return plan;
}

int rux_replace_system_write(const char *name, const char *text, size_t size,
                             int flags, Rux_Replace_Error *error) {
    Replace_Run run = {name, text, size, error, {}, {}, -1, -1, {}};
    rux_replace_folder(name, run.folder);
    Rux_Replace_Plan plan = look(&run);
    if (renaming(plan)) {
        plan = replace_whole(&run, flags, plan);
    }
    if (plan == RUX_REPLACE_IN_PLACE) {
        plan = write_in_place(&run);
    }
    if (run.old_fd >= 0) {
        (void)close(run.old_fd);
    }
    return plan == RUX_REPLACE_DONE;
}

int rux_replace_random(unsigned char *bytes, size_t size) {
    return getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
}
