// fault_preload: a test-only library, preloaded into the program, that
// makes the calls named in DORVEX_FAIL (fchmod, fchown) fail as a file
// system that refuses them does; every other call goes to the system.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static bool refused(const char *call) {
    const char *const calls = std::getenv("DORVEX_FAIL");
    return calls != nullptr && std::strstr(calls, call) != nullptr;
}

extern "C" __attribute__((visibility("default"))) int fchmod(int fd,
                                                             mode_t mode) {
    if (refused("fchmod")) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

extern "C" __attribute__((visibility("default"))) int fchown(int fd, uid_t uid,
                                                             gid_t gid) {
    if (refused("fchown")) {
        errno = EPERM;
        return -1;
    }
#if defined(SYS_fchown32)
    return static_cast<int>(syscall(SYS_fchown32, fd, uid, gid));
#else
    return static_cast<int>(syscall(SYS_fchown, fd, uid, gid));
#endif
}
