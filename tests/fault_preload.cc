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

#include <sys/file.h>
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

template <typename Function>
Function real(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Each stand-in fails as its rule says, or calls the system's own.
#define DORVEX_FAULT(call, name, result, params, args)                     \
    extern "C" __attribute__((visibility("default"))) result name params { \
        const int number = fault(call);                                    \
        if (number != 0) {                                                 \
            errno = number;                                                \
            return -1;                                                     \
        }                                                                  \
        return real<result(*) params>(#name) args;                         \
    }

DORVEX_FAULT("lstat", lstat64, int, (const char *p, struct stat64 *s), (p, s))
DORVEX_FAULT("lstat", lstat, int, (const char *p, struct stat *s), (p, s))
DORVEX_FAULT("fstat", fstat64, int, (int fd, struct stat64 *s), (fd, s))
DORVEX_FAULT("fstat", fstat, int, (int fd, struct stat *s), (fd, s))
DORVEX_FAULT("access", access, int, (const char *p, int m), (p, m))
DORVEX_FAULT("fchmod", fchmod, int, (int fd, mode_t m), (fd, m))
DORVEX_FAULT("fchown", fchown, int, (int fd, uid_t u, gid_t g), (fd, u, g))
DORVEX_FAULT("flistxattr", flistxattr, ssize_t, (int fd, char *l, size_t n),
             (fd, l, n))
DORVEX_FAULT("fgetxattr", fgetxattr, ssize_t,
             (int fd, const char *k, void *v, size_t n), (fd, k, v, n))
DORVEX_FAULT("fsetxattr", fsetxattr, int,
             (int fd, const char *k, const void *v, size_t n, int f),
             (fd, k, v, n, f))
DORVEX_FAULT("fremovexattr", fremovexattr, int, (int fd, const char *k),
             (fd, k))
DORVEX_FAULT("linkat", linkat, int,
             (int a, const char *p, int b, const char *q, int f),
             (a, p, b, q, f))
DORVEX_FAULT("rename", rename, int, (const char *p, const char *q), (p, q))
DORVEX_FAULT("unlink", unlink, int, (const char *p), (p))
DORVEX_FAULT("close", close, int, (int fd), (fd))
DORVEX_FAULT("write", write, ssize_t, (int fd, const void *b, size_t n),
             (fd, b, n))
DORVEX_FAULT("ftruncate", ftruncate64, int, (int fd, off64_t n), (fd, n))
DORVEX_FAULT("ftruncate", ftruncate, int, (int fd, off_t n), (fd, n))
DORVEX_FAULT("flock", flock, int, (int fd, int op), (fd, op))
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
    return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, r, argument);
}

// open takes a mode only with O_CREAT or O_TMPFILE.
#define DORVEX_FAULT_OPEN(name)                                          \
    extern "C" __attribute__((visibility("default"))) int name(          \
        const char *path, int flags, ...) {                              \
        mode_t mode = 0;                                                 \
        if (flags & (O_CREAT | O_TMPFILE)) {                             \
            va_list args;                                                \
            va_start(args, flags);                                       \
            mode = static_cast<mode_t>(va_arg(args, int));               \
            va_end(args);                                                \
        }                                                                \
        const int number = fault("open");                                \
        if (number != 0) {                                               \
            errno = number;                                              \
            return -1;                                                   \
        }                                                                \
        return real<int (*)(const char *, int, ...)>(#name)(path, flags, \
                                                            mode);       \
    }

DORVEX_FAULT_OPEN(open64)
DORVEX_FAULT_OPEN(open)
