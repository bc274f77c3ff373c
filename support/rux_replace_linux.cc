// rux_replace_linux: the Linux half of a replacement: looking at the old
// file, the temporary file and its attributes, the rename, and the signals
// that must not leave a named temporary file behind.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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

// Tries at a free temporary name before giving up; each try takes a fresh
// random suffix, so only a directory full of them runs out.
#define RUX_REPLACE_TRIES 100
// The bytes copied at a time when the text goes in place after all.
#define RUX_REPLACE_COPY_SIZE 8192

// What lstat said of the old file, for the one replacement under way.
static struct stat old_stat;

// The named temporary file that a signal must remove. The handler reads
// only what is set before the flag, and only the flag is written while
// signals can come.
static volatile sig_atomic_t temp_armed = 0;
static char temp_path[RUX_BUF_SIZE];
static struct sigaction caught_old_actions[NSIG];
static unsigned char caught[NSIG];
static int signals_caught = 0;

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
    struct sigaction action;

    if (temp_armed) {
        (void)unlink(temp_path);
    }
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    (void)sigaction(sig, &action, nullptr);
    (void)std::raise(sig);
}

// Blocks every signal while a temporary name comes and goes, so that the
// handler never sees a name half made or already renamed away.
static void block_signals(sigset_t *old_mask) {
    sigset_t mask;
    (void)sigfillset(&mask);
    (void)sigprocmask(SIG_BLOCK, &mask, old_mask);
}

static void unblock_signals(const sigset_t *old_mask) {
    (void)sigprocmask(SIG_SETMASK, old_mask, nullptr);
}

// A signal that the caller ignores stays ignored, as under nohup. The
// numbers that the C library keeps for itself refuse a handler.
static void catch_signals(void) {
    struct sigaction action;

    if (signals_caught) {
        return;
    }
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temp_and_reraise;
    (void)sigfillset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; sig++) {
        caught[sig] = 0;
        if (ends_the_process(sig) &&
            sigaction(sig, nullptr, &caught_old_actions[sig]) == 0 &&
            caught_old_actions[sig].sa_handler != SIG_IGN) {
            caught[sig] = sigaction(sig, &action, nullptr) == 0;
        }
    }
    signals_caught = 1;
}

static void restore_signals(void) {
    if (signals_caught) {
        for (int sig = 1; sig < NSIG; sig++) {
            if (caught[sig]) {
                (void)sigaction(sig, &caught_old_actions[sig], nullptr);
            }
        }
        signals_caught = 0;
    }
}

static void arm_temp(const char *name) {
    rux_copy_out(rux_view_of(name), temp_path);
    temp_armed = 1;
}

// Nonzero where the name's directory keeps every name once made (append
// only or immutable): a temporary file there could be neither renamed nor
// removed again. A file system without such flags keeps none.
static int directory_keeps_names(const Rux_Replace *replace) {
    int keeps = 0;
    char dir[RUX_BUF_SIZE] = ".";
    const size_t length = rux_folder_length(replace->name);
    int dir_flags = 0;

    if (length > 0) {
        // The name fits the buffer, so its directory part does too.
        std::memcpy(dir, replace->name, length);
        dir[length] = '\0';
    }
    const int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        if (ioctl(dir_fd, FS_IOC_GETFLAGS, &dir_flags) == 0) {
            keeps = (dir_flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
        }
        (void)close(dir_fd);
    }
    return keeps;
}

Rux_Replace_Old rux_replace_old_look(Rux_Replace *replace) {
    struct stat open_stat;

    if (lstat(replace->name, &old_stat) != 0) {
        if (errno != ENOENT) {
            return RUX_REPLACE_OLD_FAILED;
        }
        return directory_keeps_names(replace) ? RUX_REPLACE_OLD_IN_PLACE
                                              : RUX_REPLACE_OLD_NONE;
    }
    if (!S_ISREG(old_stat.st_mode) || old_stat.st_nlink > 1) {
        return RUX_REPLACE_OLD_IN_PLACE;
    }
    // Permission bits, ACLs, a read-only mount, an immutable or append-only
    // file: the open judges them all as writing in place would.
    replace->old_fd =
        open(replace->name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (replace->old_fd < 0) {
        return RUX_REPLACE_OLD_FAILED;
    }
    // A name that changed hands since the look is written as it is now.
    if (fstat(replace->old_fd, &open_stat) != 0 ||
        open_stat.st_dev != old_stat.st_dev ||
        open_stat.st_ino != old_stat.st_ino) {
        (void)close(replace->old_fd);
        replace->old_fd = -1;
        return RUX_REPLACE_OLD_IN_PLACE;
    }
    return directory_keeps_names(replace) ? RUX_REPLACE_OLD_IN_PLACE
                                          : RUX_REPLACE_OLD_REPLACE;
}

// Sets temp_fd and the copy of it that outlives the stream.
static int keep_temp_fd(Rux_Replace *replace, int fd) {
    replace->temp_fd = fd;
    replace->temp_read_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return replace->temp_read_fd >= 0;
}

// An unnamed file is tried first, since even a kill that no handler sees
// leaves nothing of it behind. It is made without set-id bits, and closed
// to others until it has the old file's owner: those come with the mode.
int rux_replace_temp_create(Rux_Replace *replace, int flags) {
    const mode_t mode = replace->old_fd >= 0 ? 0600 : 0666;
    int fd = -1;

    // Naming an unnamed file later takes the process's own fd folder.
    if (!(flags & RUX_REPLACE_NAMED) && access("/proc/self/fd", X_OK) == 0 &&
        rux_replace_temp_name(replace, 1)) {
        fd = open(replace->temp_name[0] == '\0' ? "." : replace->temp_name,
                  O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        replace->temp_name[0] = '\0';
        if (fd >= 0) {
            replace->temp_unnamed = 1;
            return keep_temp_fd(replace, fd);
        }
    }
    sigset_t old_mask;
    catch_signals();
    errno = ENAMETOOLONG;
    for (int i = 0; i < RUX_REPLACE_TRIES && rux_replace_temp_name(replace, 0);
         i++) {
        block_signals(&old_mask);
        fd = open(replace->temp_name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC,
                  mode);
        if (fd >= 0) {
            arm_temp(replace->temp_name);
        }
        const int open_errno = errno;
        unblock_signals(&old_mask);
        errno = open_errno;
        if (fd >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int create_errno = errno;
        restore_signals();
        errno = create_errno;
        return 0;
    }
    return keep_temp_fd(replace, fd);
}

// Room for every attribute name of a file, and for any one value.
static char old_names[XATTR_LIST_MAX];
static char temp_names[XATTR_LIST_MAX];
static char old_value[XATTR_SIZE_MAX];
static char temp_value[XATTR_SIZE_MAX];

// The names of fd's attributes, each ended by a NUL, into names; the
// length, 0 where the file system has none, or -1.
static ssize_t attribute_names(int fd, char *names) {
    const ssize_t length = flistxattr(fd, names, XATTR_LIST_MAX);
    if (length < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
        return 0;
    }
    return length;
}

static int name_listed(const char *name, const char *names, ssize_t length) {
    for (ssize_t at = 0; at < length;
         at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        if (Rux_String_Equal(name, names + at)) {
            return 1;
        }
    }
    return 0;
}

// The temporary file gets the old one's attributes (its access ACL, a
// security label, user attributes) and loses any it got that the old one
// lacks, such as a directory's default ACL. What is already the same is
// left alone, so a label that the process may not set stops nothing where
// the system gave the new file the same one.
static int match_attributes(const Rux_Replace *replace) {
    const ssize_t old_length = attribute_names(replace->old_fd, old_names);
    const ssize_t temp_length = attribute_names(replace->temp_fd, temp_names);
    int matched = old_length >= 0 && temp_length >= 0;

    for (ssize_t at = 0; matched && at < temp_length;
         at += static_cast<ssize_t>(std::strlen(temp_names + at)) + 1) {
        const char *const name = temp_names + at;
        if (!name_listed(name, old_names, old_length)) {
            matched = fremovexattr(replace->temp_fd, name) == 0;
        }
    }
    for (ssize_t at = 0; matched && at < old_length;
         at += static_cast<ssize_t>(std::strlen(old_names + at)) + 1) {
        const char *const name = old_names + at;
        const ssize_t size =
            fgetxattr(replace->old_fd, name, old_value, sizeof old_value);
        const ssize_t temp_size =
            fgetxattr(replace->temp_fd, name, temp_value, sizeof temp_value);
        matched = size >= 0;
        if (matched && (temp_size != size ||
                        std::memcmp(old_value, temp_value,
                                    static_cast<size_t>(size)) != 0)) {
            matched = fsetxattr(replace->temp_fd, name, old_value,
                                static_cast<size_t>(size), 0) == 0;
        }
    }
    return matched;
}

// The owner goes first, since a change of owner clears the set-id bits and
// a file capability; the bits go last. The new file's own ids are what
// counts: a directory's set-group-id bit gives it the directory's group,
// not the process's. The outcome is read back, since a change of mode may
// drop a set-group-id bit without a word.
int rux_replace_temp_match(Rux_Replace *replace) {
    struct stat temp_stat;
    const mode_t old_mode = old_stat.st_mode & 07777;
    int matched = fstat(replace->temp_fd, &temp_stat) == 0;

    if (matched && (temp_stat.st_uid != old_stat.st_uid ||
                    temp_stat.st_gid != old_stat.st_gid)) {
        matched =
            fchown(replace->temp_fd, old_stat.st_uid, old_stat.st_gid) == 0;
    }
    matched = matched && match_attributes(replace);
    matched = matched && fchmod(replace->temp_fd, old_mode) == 0 &&
              fstat(replace->temp_fd, &temp_stat) == 0 &&
              temp_stat.st_uid == old_stat.st_uid &&
              temp_stat.st_gid == old_stat.st_gid &&
              (temp_stat.st_mode & 07777) == old_mode;
    return matched;
}

FILE *rux_replace_temp_stream(Rux_Replace *replace) {
    FILE *const stream = fdopen(replace->temp_fd, "w");
    if (stream != nullptr) {
        replace->temp_fd = -1;
    }
    return stream;
}

// Gives the unnamed temporary file a free temporary name, through the
// process's fd folder, which lets an unprivileged process link it.
static int name_unnamed_temp(Rux_Replace *replace) {
    char fd_path[RUX_BUF_SIZE] = "/proc/self/fd/";
    char digits[16];
    size_t digit_count = 0;
    int linked = -1;

    for (unsigned fd = static_cast<unsigned>(replace->temp_read_fd);
         digit_count == 0 || fd != 0; fd /= 10) {
        digits[digit_count++] = static_cast<char>('0' + fd % 10);
    }
    size_t length = std::strlen(fd_path);
    while (digit_count > 0) {
        fd_path[length++] = digits[--digit_count];
    }
    fd_path[length] = '\0';
    errno = ENAMETOOLONG;
    for (int i = 0; i < RUX_REPLACE_TRIES && rux_replace_temp_name(replace, 0);
         i++) {
        linked = linkat(AT_FDCWD, fd_path, AT_FDCWD, replace->temp_name,
                        AT_SYMLINK_FOLLOW);
        if (linked == 0 || errno != EEXIST) {
            break;
        }
    }
    if (linked != 0) {
        replace->temp_name[0] = '\0';
    }
    return linked == 0;
}

// A rename that cannot happen (a bind-mounted name, a sticky directory,
// another device) takes the temporary name away again at once: the bytes
// stay readable through temp_read_fd for the copy in place.
int rux_replace_temp_commit(Rux_Replace *replace) {
    sigset_t old_mask;
    int renamed = 0;
    int rename_errno = 0;

    // Signals stay blocked from the naming to the rename or the removal,
    // so only a kill that no handler sees can leave the name behind.
    block_signals(&old_mask);
    if (replace->temp_unnamed && name_unnamed_temp(replace)) {
        replace->temp_unnamed = 0;
    }
    if (!replace->temp_unnamed) {
        renamed = rename(replace->temp_name, replace->name) == 0;
        rename_errno = errno;
        if (!renamed) {
            (void)unlink(replace->temp_name);
        }
        replace->temp_name[0] = '\0';
    }
    temp_armed = 0;
    restore_signals();
    unblock_signals(&old_mask);
    errno = rename_errno;
    return renamed;
}

// Writes all of size bytes, or fails with the reason.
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

// The file to write in place, emptied, which the caller then owns: the
// old file when there is one, so that the file judged writable is the one
// written; else the name, as a new file, opened as fopen's "w" opens it.
// -1 where it cannot be had.
static int in_place_fd(Rux_Replace *replace) {
    int fd = replace->old_fd;

    replace->old_fd = -1;
    if (fd < 0) {
        return open(replace->name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    0666);
    }
    if (ftruncate(fd, 0) != 0) {
        const int truncate_errno = errno;
        (void)close(fd);
        errno = truncate_errno;
        fd = -1;
    }
    return fd;
}

int rux_replace_temp_copy_in_place(Rux_Replace *replace) {
    static char copy_buf[RUX_REPLACE_COPY_SIZE];
    const int fd = in_place_fd(replace);
    int copied = fd >= 0;
    ssize_t length = 0;

    for (off_t offset = 0;
         copied && (length = pread(replace->temp_read_fd, copy_buf,
                                   sizeof copy_buf, offset)) != 0;) {
        if (length < 0) {
            copied = errno == EINTR;
        } else {
            copied = write_all(fd, copy_buf, static_cast<size_t>(length));
            offset += length;
        }
    }
    const int copy_errno = errno;
    if (fd >= 0 && close(fd) != 0 && copied) {
        copied = 0;
    } else {
        errno = copy_errno;
    }
    return copied;
}

void rux_replace_temp_discard(Rux_Replace *replace) {
    const int discard_errno = errno;

    if (replace->temp_fd >= 0) {
        (void)close(replace->temp_fd);
        replace->temp_fd = -1;
    }
    if (replace->temp_read_fd >= 0) {
        (void)close(replace->temp_read_fd);
        replace->temp_read_fd = -1;
    }
    replace->temp_unnamed = 0;
    if (replace->temp_name[0] != '\0') {
        sigset_t old_mask;
        block_signals(&old_mask);
        (void)unlink(replace->temp_name);
        temp_armed = 0;
        unblock_signals(&old_mask);
        replace->temp_name[0] = '\0';
    }
    restore_signals();
    errno = discard_errno;
}

void rux_replace_finish(Rux_Replace *replace) {
    const int finish_errno = errno;

    rux_replace_temp_discard(replace);
    if (replace->old_fd >= 0) {
        (void)close(replace->old_fd);
        replace->old_fd = -1;
    }
    errno = finish_errno;
}

FILE *rux_replace_in_place_stream(Rux_Replace *replace) {
    const int fd = in_place_fd(replace);
    FILE *stream = nullptr;

    if (fd >= 0) {
        stream = fdopen(fd, "w");
        if (stream == nullptr) {
            const int fdopen_errno = errno;
            (void)close(fd);
            errno = fdopen_errno;
        }
    }
    return stream;
}

int rux_replace_random(unsigned char *bytes, size_t size) {
    return getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
}
