// rux_replace: writing a file so that it is replaced whole or not at all,
// through a temporary file beside it that is renamed over it at the end.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#define rux_getpid _getpid
#define rux_close _close
#else
#include <unistd.h>
#define rux_getpid getpid
#define rux_close close
#endif

#include "rux.h"

// Tries at a free temporary name before giving up; each try takes a fresh
// random suffix, so only a directory full of them runs out.
#define RUX_REPLACE_TRIES 100
#define RUX_REPLACE_SUFFIX_SIZE 6

#if !defined(_WIN32)
// The temporary file that a signal must not leave behind. The handler may
// read only what is set before the flag, and only the flag is written while
// signals can come.
static volatile sig_atomic_t temp_armed = 0;
static char temp_path[RUX_BUF_SIZE];
static const int held_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction
    held_old_actions[sizeof held_signals / sizeof held_signals[0]];

// Removes the temporary file, then ends the process by the same signal as
// it would have ended without the handler.
static void remove_temp_and_reraise(int sig) {
    if (temp_armed) {
        (void)unlink(temp_path);
    }
    (void)std::signal(sig, SIG_DFL);
    (void)std::raise(sig);
}

// Blocks the three signals while a temporary name comes and goes, so that
// the handler never sees a name half made or already renamed away.
static void block_signals(sigset_t *old_mask) {
    sigset_t mask;
    (void)sigemptyset(&mask);
    for (const int sig : held_signals) {
        (void)sigaddset(&mask, sig);
    }
    (void)sigprocmask(SIG_BLOCK, &mask, old_mask);
}

static void unblock_signals(const sigset_t *old_mask) {
    (void)sigprocmask(SIG_SETMASK, old_mask, nullptr);
}

// A signal that the caller ignores stays ignored, as under nohup.
static void hold_signals(Rux_Replace *replace) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temp_and_reraise;
    (void)sigemptyset(&action.sa_mask);
    for (const int sig : held_signals) {
        (void)sigaddset(&action.sa_mask, sig);
    }
    for (size_t i = 0; i < sizeof held_signals / sizeof held_signals[0]; i++) {
        (void)sigaction(held_signals[i], nullptr, &held_old_actions[i]);
        if (held_old_actions[i].sa_handler != SIG_IGN) {
            (void)sigaction(held_signals[i], &action, nullptr);
        }
    }
    replace->signals_held = 1;
}

static void release_signals(Rux_Replace *replace) {
    if (replace->signals_held) {
        for (size_t i = 0; i < sizeof held_signals / sizeof held_signals[0];
             i++) {
            (void)sigaction(held_signals[i], &held_old_actions[i], nullptr);
        }
        replace->signals_held = 0;
    }
}
#endif

// A suffix that two processes starting in the same second still draw
// differently: it mixes the process, the clock and a counter.
static void random_suffix(char *out) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long counter = 0;
    unsigned long long state =
        (static_cast<unsigned long long>(std::time(nullptr)) *
         6364136223846793005ULL) ^
        (static_cast<unsigned long long>(rux_getpid()) << 20) ^
        static_cast<unsigned long long>(std::clock()) ^
        (++counter * 0x9E3779B97F4A7C15ULL);
    state ^=
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&state));
    for (int i = 0; i < RUX_REPLACE_SUFFIX_SIZE; i++) {
        state ^= state >> 33;
        state *= 0xFF51AFD7ED558CCDULL;
        state ^= state >> 29;
        out[i] = alphabet[state % (sizeof alphabet - 1)];
    }
    out[RUX_REPLACE_SUFFIX_SIZE] = '\0';
}

// temp_name receives ".<base>.XXXXXX" in the directory of the name, or
// the directory alone, as "dir/" or "", for an unnamed file. Fails when
// the result would not fit.
static int make_temp_name(Rux_Replace *replace, int unnamed) {
    const char *base = std::strrchr(replace->name, '/');
    const int dir_length =
        base == nullptr ? 0 : static_cast<int>(base - replace->name + 1);
    char suffix[RUX_REPLACE_SUFFIX_SIZE + 1];
    int length = 0;

    base = replace->name + dir_length;
    random_suffix(suffix);
    if (unnamed) {
        length = std::snprintf(replace->temp_name, sizeof replace->temp_name,
                               "%.*s", dir_length, replace->name);
    } else {
        length = std::snprintf(replace->temp_name, sizeof replace->temp_name,
                               "%.*s.%s.%s", dir_length, replace->name, base,
                               suffix);
    }
    return length >= 0 &&
           static_cast<size_t>(length) < sizeof replace->temp_name;
}

static void set_error(Rux_Replace *replace, const char *name,
                      int error_number) {
    (void)std::snprintf(replace->error_name, sizeof replace->error_name, "%s",
                        name);
    replace->error_number = error_number != 0 ? error_number : EIO;
}

#if defined(_WIN32)
// What a Windows file call's failure means in the C library's terms.
static int errno_of_last_error(void) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
        error == ERROR_LOCK_VIOLATION) {
        return EACCES;
    }
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        return ENOSPC;
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return ENOENT;
    }
    return EIO;
}
#endif

// Creates the temporary file and sets temp_fd; returns 0 with errno set
// when it cannot. An unnamed file is tried first, since even a kill that
// no handler sees leaves nothing of it behind.
static int create_temp(Rux_Replace *replace, int flags, int mode) {
    int fd = -1;

#if defined(O_TMPFILE)
    // Naming an unnamed file later takes the process's own fd folder.
    if (!(flags & RUX_REPLACE_NAMED) && access("/proc/self/fd", X_OK) == 0 &&
        make_temp_name(replace, 1)) {
        fd = open(replace->temp_name[0] == '\0' ? "." : replace->temp_name,
                  O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            replace->temp_fd = fd;
            replace->temp_unnamed = 1;
            replace->temp_name[0] = '\0';
            return 1;
        }
    }
#else
    (void)flags;
#endif
#if !defined(_WIN32)
    sigset_t old_mask;
    hold_signals(replace);
#endif
    errno = ENAMETOOLONG;
    for (int i = 0; i < RUX_REPLACE_TRIES && make_temp_name(replace, 0); i++) {
#if defined(_WIN32)
        (void)mode;
        fd = _open(replace->temp_name,
                   _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
#else
        block_signals(&old_mask);
        fd = open(replace->temp_name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                  mode);
        if (fd >= 0) {
            (void)std::snprintf(temp_path, sizeof temp_path, "%s",
                                replace->temp_name);
            temp_armed = 1;
        }
        const int open_errno = errno;
        unblock_signals(&old_mask);
        errno = open_errno;
#endif
        if (fd >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int create_errno = errno;
#if !defined(_WIN32)
        release_signals(replace);
#endif
        errno = create_errno;
        return 0;
    }
    replace->temp_fd = fd;
    return 1;
}

// Removes a named temporary file; the unnamed one goes with its last
// descriptor.
static void remove_temp(Rux_Replace *replace) {
    if (replace->temp_name[0] != '\0' && !replace->temp_unnamed) {
#if defined(_WIN32)
        (void)_unlink(replace->temp_name);
#else
        sigset_t old_mask;
        block_signals(&old_mask);
        (void)unlink(replace->temp_name);
        temp_armed = 0;
        unblock_signals(&old_mask);
        release_signals(replace);
#endif
        replace->temp_name[0] = '\0';
    }
}

// Ownership is kept where the process may give it; a file it cannot give
// away still gets the bits, which are set after the owner since a change
// of owner clears the set-id bits.
static void copy_old_mode(int fd, const struct stat *old_stat) {
#if defined(_WIN32)
    (void)fd;
    (void)old_stat;
#else
    if ((old_stat->st_uid != geteuid() || old_stat->st_gid != getegid()) &&
        fchown(fd, old_stat->st_uid, old_stat->st_gid) != 0) {
        // Not the process's to give away: the new file stays its own.
    }
    (void)fchmod(fd, old_stat->st_mode & 07777);
#endif
}

int Rux_Replace_Open(Rux_Replace *replace, const char *name, int flags) {
    struct stat old_stat;
    int have_old = 0;
    int mode = 0666;

    std::memset(replace, 0, sizeof *replace);
    replace->temp_fd = -1;
    if (std::snprintf(replace->name, sizeof replace->name, "%s", name) >=
        static_cast<int>(sizeof replace->name)) {
        set_error(replace, name, ENAMETOOLONG);
        return 0;
    }
#if defined(_WIN32)
    const int stat_result = stat(name, &old_stat);
    if (stat_result == 0 && !S_ISREG(old_stat.st_mode)) {
        replace->in_place = 1;
    }
#else
    const int stat_result = lstat(name, &old_stat);
    if (stat_result == 0 &&
        (!S_ISREG(old_stat.st_mode) || old_stat.st_nlink > 1)) {
        replace->in_place = 1;
    }
#endif
    // Whatever keeps the name from being looked at is best told by the
    // open of the name itself.
    if (stat_result != 0 && errno != ENOENT) {
        replace->in_place = 1;
    }
    if (stat_result == 0 && !replace->in_place) {
        have_old = 1;
        mode = static_cast<int>(old_stat.st_mode & 07777);
    }
    if (!replace->in_place) {
        if (create_temp(replace, flags, mode)) {
            if (have_old) {
                copy_old_mode(replace->temp_fd, &old_stat);
            }
#if defined(_WIN32)
            replace->stream = _fdopen(replace->temp_fd, "w");
#else
            replace->stream = fdopen(replace->temp_fd, "w");
#endif
            if (replace->stream == nullptr) {
                const int fdopen_errno = errno;
                (void)rux_close(replace->temp_fd);
                replace->temp_fd = -1;
                set_error(replace,
                          replace->temp_unnamed ? name : replace->temp_name,
                          fdopen_errno);
                remove_temp(replace);
            }
            errno = 0;
            return replace->stream != nullptr;
        }
        // A directory closed to new files may still hold a menu that may be
        // written: that is the one way left to write it.
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            replace->in_place = 1;
        } else {
            set_error(replace,
                      replace->temp_name[0] != '\0' ? replace->temp_name : name,
                      errno);
            replace->temp_name[0] = '\0';
            return 0;
        }
    }
    replace->stream = std::fopen(name, "w");
    if (replace->stream == nullptr) {
        set_error(replace, name, errno);
    } else {
        errno = 0;
    }
    return replace->stream != nullptr;
}

#if !defined(_WIN32)
// Gives the unnamed temporary file a free temporary name, through the
// process's fd folder, which lets an unprivileged process link it.
static int name_unnamed_temp(Rux_Replace *replace) {
    char fd_path[RUX_BUF_SIZE];
    int linked = -1;

    (void)std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d",
                        replace->temp_fd);
    errno = ENAMETOOLONG;
    for (int i = 0; i < RUX_REPLACE_TRIES && make_temp_name(replace, 0); i++) {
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
#endif

// Closes the stream. A close that fails after writes that all succeeded
// makes the close's reason the failure's; an earlier failure keeps its own.
static void close_stream(Rux_Replace *replace, int *written, int *write_errno) {
    if (std::fclose(replace->stream) != 0 && *written) {
        *written = 0;
        *write_errno = errno;
    }
    replace->stream = nullptr;
}

int Rux_Replace_Close(Rux_Replace *replace) {
    int written = 0;
    int write_errno = 0;

    if (replace->stream == nullptr) {
        set_error(replace, replace->name, EBADF);
        return 0;
    }
    // A write that failed left its reason in errno, which nothing since
    // has touched unless a later write failed too.
    write_errno = errno;
    written = !std::ferror(replace->stream);
    if (written) {
        errno = 0;
        written =
            std::fflush(replace->stream) == 0 && !std::ferror(replace->stream);
        write_errno = errno;
    }
    if (replace->in_place) {
        close_stream(replace, &written, &write_errno);
        if (!written) {
            set_error(replace, replace->name, write_errno);
        }
        return written;
    }
#if defined(_WIN32)
    close_stream(replace, &written, &write_errno);
    if (written) {
        // A reader that has the old file open holds up its replacement for
        // a moment; wait for it rather than fail the run.
        BOOL moved = FALSE;
        for (int i = 0; i < RUX_REPLACE_TRIES && !moved; i++) {
            moved = MoveFileExA(replace->temp_name, replace->name,
                                MOVEFILE_REPLACE_EXISTING);
            if (!moved) {
                write_errno = errno_of_last_error();
                if (write_errno != EACCES) {
                    break;
                }
                Sleep(10);
            }
        }
        written = moved ? 1 : 0;
        if (moved) {
            replace->temp_name[0] = '\0';
        }
    }
#else
    sigset_t old_mask;
    block_signals(&old_mask);
    if (written && replace->temp_unnamed) {
        written = name_unnamed_temp(replace);
        write_errno = errno;
        replace->temp_unnamed = 0;
        if (written) {
            (void)std::snprintf(temp_path, sizeof temp_path, "%s",
                                replace->temp_name);
            temp_armed = 1;
        }
    }
    close_stream(replace, &written, &write_errno);
    if (written) {
        written = rename(replace->temp_name, replace->name) == 0;
        write_errno = errno;
        if (written) {
            temp_armed = 0;
            replace->temp_name[0] = '\0';
        }
    }
    // A signal held back until now must find the temporary file gone.
    remove_temp(replace);
    release_signals(replace);
    unblock_signals(&old_mask);
#endif
    if (!written) {
        set_error(replace, replace->name, write_errno);
    }
#if defined(_WIN32)
    remove_temp(replace);
#endif
    return written;
}
