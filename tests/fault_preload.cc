// fault_preload: a test-only library, preloaded into the program, that makes
// the system calls of the menu's write fail as a file system, a device or
// the process's limits would. DORVEX_FAIL holds rules "call[:ERRNO[:n]]",
// separated by commas: the n-th call of that name (the first unless given)
// fails with ERRNO (EPERM unless given). Where DORVEX_CALLS names a file,
// each call's name and its count so far are added to it, one line each,
// so that a sweep can fail each call of a run in turn. Every other call
// goes to the system.

// Each call is stood in for under both its names (open and open64), so the
// headers must not turn one into the other.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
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

namespace {

struct Errno_Name {
    const char *name;
    int number;
};

const Errno_Name errno_names[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EDQUOT", EDQUOT},
    {"EPERM", EPERM},   {"EACCES", EACCES}, {"EINTR", EINTR},
    {"EFBIG", EFBIG},   {"EXDEV", EXDEV},   {"EBUSY", EBUSY},
    {"EMFILE", EMFILE}, {"ENOENT", ENOENT}, {"EROFS", EROFS},
};

// How often each call has been made so far.
const int max_calls = 64;
char call_names[max_calls][32];
int call_counts[max_calls];

int count_call(const char *call) {
    int i = 0;
    while (i < max_calls - 1 && call_names[i][0] != '\0' &&
           std::strcmp(call_names[i], call) != 0) {
        i++;
    }
    (void)std::snprintf(call_names[i], sizeof call_names[i], "%s", call);
    return ++call_counts[i];
}

// Adds "call count" to the log, through the system itself, so that the
// log's own writes are not counted.
void log_call(const char *call, int count) {
    const char *const log = std::getenv("DORVEX_CALLS");
    if (log == nullptr) {
        return;
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %d\n", call, count);
    const long fd = syscall(SYS_openat, AT_FDCWD, log,
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)syscall(SYS_write, fd, line, static_cast<size_t>(length));
        (void)syscall(SYS_close, fd);
    }
}

// The reason this call is to fail with, or 0 where it goes to the system.
int fault(const char *call) {
    const int count = count_call(call);
    log_call(call, count);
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
        int nth = 1;
        char *const errno_field = std::strchr(rule, ':');
        if (errno_field != nullptr) {
            char *const nth_field = std::strchr(errno_field + 1, ':');
            if (nth_field != nullptr) {
                *nth_field = '\0';
                nth = std::atoi(nth_field + 1);
            }
            for (const Errno_Name &e : errno_names) {
                if (std::strcmp(e.name, errno_field + 1) == 0) {
                    number = e.number;
                }
            }
        }
        if (nth == count) {
            return number;
        }
    }
    return 0;
}

// Fails as the rules say, or calls the system's own function of that name,
// whose parameters are those of the stand-in.
template <typename Result, typename... Args>
Result pass(const char *call, const char *name, Args... args) {
    const int number = fault(call);
    if (number != 0) {
        errno = number;
        return -1;
    }
    return reinterpret_cast<Result (*)(Args...)>(dlsym(RTLD_NEXT, name))(
        args...);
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

extern "C" __attribute__((visibility("default"))) int close(int fd) {
    return pass<int>("close", "close", fd);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd,
                                                                const void *b,
                                                                size_t n) {
    return pass<ssize_t>("write", "write", fd, b, n);
}

extern "C" __attribute__((visibility("default"))) int ftruncate64(int fd,
                                                                  off64_t n) {
    return pass<int>("ftruncate", "ftruncate64", fd, n);
}

extern "C" __attribute__((visibility("default"))) int ftruncate(int fd,
                                                                off_t n) {
    return pass<int>("ftruncate", "ftruncate", fd, n);
}

// fcntl takes an int or a pointer; only the calls that take or drop a lock
// are failed and counted, so the program's other uses of it stay its own.
// It is stood in for under both its names (fcntl and fcntl64).
static int pass_fcntl(const char *name, int fd, int cmd, void *argument) {
    const bool locking = cmd == F_SETLK || cmd == F_SETLKW ||
                         cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
    const int number = locking ? fault("fcntl") : 0;
    if (number != 0) {
        errno = number;
        return -1;
    }
    return reinterpret_cast<int (*)(int, int, ...)>(dlsym(RTLD_NEXT, name))(
        fd, cmd, argument);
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

DORVEX_FAULT_FCNTL(fcntl64)
DORVEX_FAULT_FCNTL(fcntl)

// ioctl takes one pointer argument in every request of the menu's write.
extern "C" __attribute__((visibility("default"))) int ioctl(int fd,
                                                            unsigned long r,
                                                            ...) {
    va_list args;
    va_start(args, r);
    void *const argument = va_arg(args, void *);
    va_end(args);
    const int number = fault("ioctl");
    if (number != 0) {
        errno = number;
        return -1;
    }
    return reinterpret_cast<int (*)(int, unsigned long, ...)>(
        dlsym(RTLD_NEXT, "ioctl"))(fd, r, argument);
}

// open takes a mode only with O_CREAT or O_TMPFILE.
#define DORVEX_FAULT_OPEN(name)                                   \
    extern "C" __attribute__((visibility("default"))) int name(   \
        const char *path, int flags, ...) {                       \
        mode_t mode = 0;                                          \
        if (flags & (O_CREAT | O_TMPFILE)) {                      \
            va_list args;                                         \
            va_start(args, flags);                                \
            mode = static_cast<mode_t>(va_arg(args, int));        \
            va_end(args);                                         \
        }                                                         \
        const int number = fault("open");                         \
        if (number != 0) {                                        \
            errno = number;                                       \
            return -1;                                            \
        }                                                         \
        return reinterpret_cast<int (*)(const char *, int, ...)>( \
            dlsym(RTLD_NEXT, #name))(path, flags, mode);          \
    }

DORVEX_FAULT_OPEN(open64)
DORVEX_FAULT_OPEN(open)
