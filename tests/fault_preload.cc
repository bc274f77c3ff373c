// fault_preload: a test-only library, preloaded into the program, that makes
// the system calls of the menu's write fail as a file system, a device or
// the process's limits would. DORVEX_FAIL holds rules "call[:REASON[:n]]",
// separated by commas: the n-th call of that name (the first unless given,
// every one for "*") fails with the errno REASON (EPERM unless given), or
// for a REASON of SIGTERM has that signal raised just before it goes to the
// system. Where DORVEX_CALLS names a file, each call adds a line to it:
// "call count kind outcome". The kind says what the call was for where
// that matters: "written" for the close of a descriptor that was written
// to, "getflags" or "setflags" for an ioctl, "lock" for an fcntl, "new"
// for an open that makes a new file (unnamed, or under a name that must be
// free), else "-". The outcome is the reason the call was made to fail with, as
// read back from errno, the signal raised, or "-" where the call went to the
// system untouched. Every other call goes to the system.

// Each call is stood in for under both its names (open and open64), so the
// headers must not turn one into the other.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

// The names that a 32-bit program built with 64-bit times calls instead of
// lstat, fstat, ioctl and fcntl; the headers name them only for such a
// program.
extern "C" {
int __lstat64_time64(const char *p, void *s);
int __fstat64_time64(int fd, void *s);
int __ioctl_time64(int fd, unsigned long r, ...);
int __fcntl_time64(int fd, int cmd, ...);
}

namespace {

struct Errno_Name {
    const char *name;
    int number;
};

// Each number once, so that a reason read back from errno has one name.
const Errno_Name errno_names[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},
    {"EDQUOT", EDQUOT}, {"EPERM", EPERM},
    {"EACCES", EACCES}, {"EINTR", EINTR},
    {"EFBIG", EFBIG},   {"EXDEV", EXDEV},
    {"EBUSY", EBUSY},   {"EMFILE", EMFILE},
    {"ENOENT", ENOENT}, {"EROFS", EROFS},
    {"ENOTTY", ENOTTY}, {"EOPNOTSUPP", EOPNOTSUPP},
    {"ENOLCK", ENOLCK}, {"EINVAL", EINVAL},
    {"EAGAIN", EAGAIN},
};

// The rule's reason that raises a signal instead of failing the call.
const char signal_reason[] = "SIGTERM";

// How often each call has been made so far.
const int max_calls = 64;
char call_names[max_calls][32];
int call_counts[max_calls];

// The descriptors that were written to since they were opened; a close of
// one of them is the last chance to hear of a write that did not land.
const int max_fds = 1024;
unsigned char written_fds[max_fds];

void note_written(int fd, int written) {
    if (fd >= 0 && fd < max_fds) {
        written_fds[fd] = static_cast<unsigned char>(written);
    }
}

int was_written(int fd) {
    return fd >= 0 && fd < max_fds && written_fds[fd] != 0;
}

int count_call(const char *call) {
    int i = 0;
    while (i < max_calls - 1 && call_names[i][0] != '\0' &&
           std::strcmp(call_names[i], call) != 0) {
        i++;
    }
    (void)std::snprintf(call_names[i], sizeof call_names[i], "%s", call);
    return ++call_counts[i];
}

// The name of an errno number, or "?" for one the table lacks.
const char *errno_name(int number) {
    for (const Errno_Name &e : errno_names) {
        if (e.number == number) {
            return e.name;
        }
    }
    return "?";
}

// Adds "call count kind outcome" to the log, through the system itself, so
// that the log's own writes are not counted; errno stays as it was.
void log_call(const char *call, int count, const char *kind,
              const char *outcome) {
    const char *const log = std::getenv("DORVEX_CALLS");
    if (log == nullptr || log[0] == '\0') {
        return;
    }
    const int saved_errno = errno;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%s %d %s %s\n", call,
                                     count, kind, outcome);
    const long fd = syscall(SYS_openat, AT_FDCWD, log,
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0 && length > 0) {
        (void)syscall(SYS_write, fd, line,
                      static_cast<size_t>(length) < sizeof line
                          ? static_cast<size_t>(length)
                          : sizeof line - 1);
    }
    if (fd >= 0) {
        (void)syscall(SYS_close, fd);
    }
    errno = saved_errno;
}

// The reason this call is to fail with, -1 where a signal is to be raised
// before it goes to the system, or 0 where it goes to the system as it is.
int rule_for(const char *call, int count) {
    const char *rules = std::getenv("DORVEX_FAIL");
    const size_t call_length = std::strlen(call);
    while (rules != nullptr && *rules != '\0') {
        const char *const end = std::strchr(rules, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - rules)
                                             : std::strlen(rules);
        char rule[64] = {};
        (void)std::snprintf(rule, sizeof rule, "%.*s", static_cast<int>(length),
                            rules);
        rules = end != nullptr ? end + 1 : nullptr;
        if (std::strncmp(rule, call, call_length) != 0 ||
            (rule[call_length] != '\0' && rule[call_length] != ':')) {
            continue;
        }
        int number = EPERM;
        int every = 0;
        int nth = 1;
        char *const errno_field = std::strchr(rule, ':');
        if (errno_field != nullptr) {
            char *const nth_field = std::strchr(errno_field + 1, ':');
            if (nth_field != nullptr) {
                *nth_field = '\0';
                every = std::strcmp(nth_field + 1, "*") == 0;
                nth = std::atoi(nth_field + 1);
            }
            number = std::strcmp(errno_field + 1, signal_reason) == 0 ? -1 : 0;
            for (const Errno_Name &e : errno_names) {
                if (std::strcmp(e.name, errno_field + 1) == 0) {
                    number = e.number;
                }
            }
        }
        if (number != 0 && (every || nth == count)) {
            return number;
        }
    }
    return 0;
}

// Counts the call, raises the rule's signal or sets errno to the rule's
// reason, and logs what it did. Returns nonzero where the call is to fail.
int fault(const char *call, const char *kind) {
    const int count = count_call(call);
    const int number = rule_for(call, count);
    if (number < 0) {
        log_call(call, count, kind, signal_reason);
        (void)std::raise(SIGTERM);
        return 0;
    }
    if (number == 0) {
        log_call(call, count, kind, "-");
        return 0;
    }
    errno = number;
    log_call(call, count, kind, errno_name(errno));
    return 1;
}

// The system's own function of that name.
template <typename Function>
Function next(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Fails as the rules say, or calls the system's own function of that name,
// whose parameters are those of the stand-in.
template <typename Result, typename... Args>
Result pass(const char *call, const char *name, Args... args) {
    if (fault(call, "-")) {
        return -1;
    }
    return next<Result (*)(Args...)>(name)(args...);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int lstat64(
    const char *p, struct stat64 *s) {
    return pass<int>("lstat", "lstat64", p, s);
}

extern "C" __attribute__((visibility("default"))) int lstat(const char *p,
                                                            struct stat *s) {
    return pass<int>("lstat", "lstat", p, s);
}

// The stat record of a 32-bit program built with 64-bit times is passed
// on as it is.
extern "C" __attribute__((visibility("default"))) int __lstat64_time64(
    const char *p, void *s) {
    return pass<int>("lstat", "__lstat64_time64", p, s);
}

extern "C" __attribute__((visibility("default"))) int __fstat64_time64(
    int fd, void *s) {
    return pass<int>("fstat", "__fstat64_time64", fd, s);
}

extern "C" __attribute__((visibility("default"))) int fstat64(
    int fd, struct stat64 *s) {
    return pass<int>("fstat", "fstat64", fd, s);
}

extern "C" __attribute__((visibility("default"))) int fstat(int fd,
                                                            struct stat *s) {
    return pass<int>("fstat", "fstat", fd, s);
}

extern "C" __attribute__((visibility("default"))) int access(const char *p,
                                                             int m) {
    return pass<int>("access", "access", p, m);
}

extern "C" __attribute__((visibility("default"))) int fchmod(int fd, mode_t m) {
    return pass<int>("fchmod", "fchmod", fd, m);
}

extern "C" __attribute__((visibility("default"))) int fchown(int fd, uid_t u,
                                                             gid_t g) {
    return pass<int>("fchown", "fchown", fd, u, g);
}

extern "C" __attribute__((visibility("default"))) ssize_t flistxattr(int fd,
                                                                     char *l,
                                                                     size_t n) {
    return pass<ssize_t>("flistxattr", "flistxattr", fd, l, n);
}

extern "C" __attribute__((visibility("default"))) ssize_t fgetxattr(
    int fd, const char *k, void *v, size_t n) {
    return pass<ssize_t>("fgetxattr", "fgetxattr", fd, k, v, n);
}

extern "C" __attribute__((visibility("default"))) int fsetxattr(
    int fd, const char *k, const void *v, size_t n, int f) {
    return pass<int>("fsetxattr", "fsetxattr", fd, k, v, n, f);
}

extern "C" __attribute__((visibility("default"))) int fremovexattr(
    int fd, const char *k) {
    return pass<int>("fremovexattr", "fremovexattr", fd, k);
}

extern "C" __attribute__((visibility("default"))) int linkat(
    int a, const char *p, int b, const char *q, int f) {
    return pass<int>("linkat", "linkat", a, p, b, q, f);
}

extern "C" __attribute__((visibility("default"))) int rename(const char *p,
                                                             const char *q) {
    return pass<int>("rename", "rename", p, q);
}

extern "C" __attribute__((visibility("default"))) int unlink(const char *p) {
    return pass<int>("unlink", "unlink", p);
}

// The descriptor is gone after any close, failed or not.
extern "C" __attribute__((visibility("default"))) int close(int fd) {
    const int written = was_written(fd);
    note_written(fd, 0);
    if (fault("close", written ? "written" : "-")) {
        return -1;
    }
    return next<int (*)(int)>("close")(fd);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd,
                                                                const void *b,
                                                                size_t n) {
    const ssize_t done = pass<ssize_t>("write", "write", fd, b, n);
    if (done > 0) {
        note_written(fd, 1);
    }
    return done;
}

extern "C" __attribute__((visibility("default"))) int ftruncate64(int fd,
                                                                  off64_t n) {
    return pass<int>("ftruncate", "ftruncate64", fd, n);
}

extern "C" __attribute__((visibility("default"))) int ftruncate(int fd,
                                                                off_t n) {
    return pass<int>("ftruncate", "ftruncate", fd, n);
}

// ioctl takes one pointer argument in every request of the menu's write.
// It is stood in for under both its names (ioctl, and __ioctl_time64 for a
// 32-bit program built with 64-bit times).
static int pass_ioctl(const char *name, int fd, unsigned long r,
                      void *argument) {
    const char *const kind = r == FS_IOC_GETFLAGS   ? "getflags"
                             : r == FS_IOC_SETFLAGS ? "setflags"
                                                    : "-";
    if (fault("ioctl", kind)) {
        return -1;
    }
    return next<int (*)(int, unsigned long, ...)>(name)(fd, r, argument);
}

#define DORVEX_FAULT_IOCTL(name)                                \
    extern "C" __attribute__((visibility("default"))) int name( \
        int fd, unsigned long r, ...) {                         \
        va_list args;                                           \
        va_start(args, r);                                      \
        void *const argument = va_arg(args, void *);            \
        va_end(args);                                           \
        return pass_ioctl(#name, fd, r, argument);              \
    }

DORVEX_FAULT_IOCTL(__ioctl_time64)
DORVEX_FAULT_IOCTL(ioctl)

// fcntl takes an int or a pointer, passed on as the system's own fcntl
// takes it, in a register or a slot the width of a pointer. Only the calls
// that take or drop a lock are failed and counted, so the program's other
// uses of it stay its own. It is stood in for under each of its names
// (fcntl, fcntl64, and __fcntl_time64 for a 32-bit program built with
// 64-bit times).
static int pass_fcntl(const char *name, int fd, int cmd, void *argument) {
    const bool locking = cmd == F_SETLK || cmd == F_SETLKW ||
                         cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
    if (locking && fault("fcntl", "lock")) {
        return -1;
    }
    return next<int (*)(int, int, ...)>(name)(fd, cmd, argument);
}

#define DORVEX_FAULT_FCNTL(name)                                               \
    extern "C" __attribute__((visibility("default"))) int name(int fd,         \
                                                               int cmd, ...) { \
        va_list args;                                                          \
        va_start(args, cmd);                                                   \
        void *const argument = va_arg(args, void *);                           \
        va_end(args);                                                          \
        return pass_fcntl(#name, fd, cmd, argument);                           \
    }

DORVEX_FAULT_FCNTL(__fcntl_time64)
DORVEX_FAULT_FCNTL(fcntl64)
DORVEX_FAULT_FCNTL(fcntl)

// open takes a mode only with O_CREAT or O_TMPFILE.
static const char *open_kind(int flags) {
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    return unnamed || (flags & O_EXCL) ? "new" : "-";
}

#define DORVEX_FAULT_OPEN(name)                                              \
    extern "C" __attribute__((visibility("default"))) int name(              \
        const char *path, int flags, ...) {                                  \
        mode_t mode = 0;                                                     \
        if (flags & (O_CREAT | O_TMPFILE)) {                                 \
            va_list args;                                                    \
            va_start(args, flags);                                           \
            mode = static_cast<mode_t>(va_arg(args, int));                   \
            va_end(args);                                                    \
        }                                                                    \
        if (fault("open", open_kind(flags))) {                               \
            return -1;                                                       \
        }                                                                    \
        const int fd =                                                       \
            next<int (*)(const char *, int, ...)>(#name)(path, flags, mode); \
        note_written(fd, 0);                                                 \
        return fd;                                                           \
    }

DORVEX_FAULT_OPEN(open64)
DORVEX_FAULT_OPEN(open)
