// Tests of the Linux half of a replacement: the paths a run takes, what
// the new file keeps of the old one, signals, locks, and the system's
// failures, made through stand-ins for the C library's calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "rux.h"
#include "rux_replace_test.h"
#include "test_util.h"

namespace {

// Whether the current directory's file system gives unnamed files.
bool unnamed_files_here() {
    const int fd = open(".", O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) {
        (void)close(fd);
        return true;
    }
    return false;
}

// What the stand-ins below do instead of the system's calls, and what they
// note of the library's calls; each test starts with all of it cleared.
struct Replace_Faults {
    // The system's randomness gives zeros, so that every temporary name a
    // replacement tries is the one name ".m.AAAAAA".
    bool random_gives_zeros = false;
    // Draws of the system's randomness that give zeros before it gives its
    // own again.
    int zero_draws = 0;
    // Nonzero: the system gives no randomness, for this reason.
    int random_fails = 0;
    // Run at the library's first write to a file, then cleared.
    void (*before_write)(void) = nullptr;
    // The calls below fail once with this reason while it is nonzero.
    int rename_fails = 0;
    int unlink_fails = 0;
    int write_fails_after = -1;  // writes that succeed first, or -1
    // The widest bits that the new file had when it was given its owner.
    mode_t mode_at_fchown = 0;
    // Set: the first open of "m" to write is beaten by another run, which
    // renames this file over "m" just before it.
    const char *replaced_before_open = nullptr;
    // Run at the library's next rename, then cleared.
    void (*before_rename)(void) = nullptr;
    // The last descriptor above the standard ones that was written to.
    int last_written_fd = -1;
    // Nonzero: the close of the descriptor last written to fails once with
    // this reason, after the descriptor is gone, as a file system that
    // hears of a lost write only at the close reports it.
    int written_close_fails = 0;
    // Nonzero: every ioctl fails with this reason, as on a file system
    // without inode flags.
    int ioctl_fails = 0;
    // Writes that a signal interrupts before they write anything.
    int writes_interrupted = 0;
    // Set: a file's inode flags are taken without a word and not set, as a
    // file system does that keeps only some of them.
    bool set_flags_dropped = false;
    // Nonzero: every open that makes a new file for the library (unnamed,
    // or under a name that must be free) fails with this reason.
    int temp_open_fails = 0;
    // Nonzero: the next link of an unnamed file to a name fails with this
    // reason.
    int link_fails = 0;
    // Nonzero: listing a file's attributes fails with this reason, as on a
    // file system without them.
    int attribute_list_fails = 0;
    // Set: the next rename fails and says nothing of why, errno 0.
    bool rename_gives_no_reason = false;
    // Nonzero: each write to a file writes at most this many bytes.
    size_t short_writes = 0;
    // Set: each write to a file takes nothing and says so.
    bool writes_take_nothing = false;
};
Replace_Faults faults;

}  // namespace

void replace_faults_clear(void) {
    faults = Replace_Faults{};
}

// These stand in for the C library's functions in the library's calls too.
extern "C" __attribute__((visibility("default"))) ssize_t getrandom(
    void *buffer, size_t length, unsigned flags) {
    const bool zeros = faults.random_gives_zeros || faults.zero_draws > 0;
    if (faults.zero_draws > 0) {
        faults.zero_draws--;
    }
    if (zeros) {
        std::memset(buffer, 0, length);
        return static_cast<ssize_t>(length);
    }
    if (faults.random_fails != 0) {
        errno = faults.random_fails;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(
    int fd, const void *bytes, size_t size) {
    if (fd > 2 && faults.before_write != nullptr) {
        void (*const hook)(void) = faults.before_write;
        faults.before_write = nullptr;
        hook();
    }
    if (fd > 2 && faults.writes_interrupted > 0) {
        faults.writes_interrupted--;
        errno = EINTR;
        return -1;
    }
    if (fd > 2) {
        faults.last_written_fd = fd;
    }
    if (fd > 2 && faults.write_fails_after >= 0) {
        faults.write_fails_after--;
        if (faults.write_fails_after < 0) {
            errno = ENOSPC;
            return -1;
        }
    }
    if (fd > 2 && faults.writes_take_nothing && size > 0) {
        return 0;
    }
    if (fd > 2 && faults.short_writes > 0 && size > faults.short_writes) {
        size = faults.short_writes;
    }
    return syscall(SYS_write, fd, bytes, size);
}

extern "C" __attribute__((visibility("default"))) int rename(const char *from,
                                                             const char *to) {
    if (faults.before_rename != nullptr) {
        void (*const hook)(void) = faults.before_rename;
        faults.before_rename = nullptr;
        hook();
    }
    if (faults.rename_fails != 0) {
        errno = faults.rename_fails;
        faults.rename_fails = 0;
        return -1;
    }
    if (faults.rename_gives_no_reason) {
        faults.rename_gives_no_reason = false;
        errno = 0;
        return -1;
    }
    return static_cast<int>(
        syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" __attribute__((visibility("default"))) int unlink(const char *name) {
    if (faults.unlink_fails != 0) {
        errno = faults.unlink_fails;
        faults.unlink_fails = 0;
        return -1;
    }
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, name, 0));
}

extern "C" __attribute__((visibility("default"))) int open64(const char *name,
                                                             int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (faults.replaced_before_open != nullptr && std::strcmp(name, "m") == 0 &&
        (flags & O_CREAT)) {
        (void)syscall(SYS_renameat2, AT_FDCWD, faults.replaced_before_open,
                      AT_FDCWD, "m", 0);
        faults.replaced_before_open = nullptr;
    }
    if (faults.temp_open_fails != 0 &&
        ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_EXCL))) {
        errno = faults.temp_open_fails;
        return -1;
    }
    // An open64 opens files of any size, on a 32-bit system too.
    return static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, name, flags | O_LARGEFILE, mode));
}

extern "C" __attribute__((visibility("default"))) int linkat(int from_folder,
                                                             const char *from,
                                                             int to_folder,
                                                             const char *to,
                                                             int flags) {
    if (faults.link_fails != 0) {
        errno = faults.link_fails;
        faults.link_fails = 0;
        return -1;
    }
    return static_cast<int>(
        syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
}

extern "C" __attribute__((visibility("default"))) ssize_t flistxattr(
    int fd, char *names, size_t size) {
    if (faults.attribute_list_fails != 0) {
        errno = faults.attribute_list_fails;
        return -1;
    }
    return syscall(SYS_flistxattr, fd, names, size);
}

extern "C" __attribute__((visibility("default"))) int close(int fd) {
    const int closed = static_cast<int>(syscall(SYS_close, fd));
    const bool was_written = fd == faults.last_written_fd;
    if (was_written) {
        faults.last_written_fd = -1;
    }
    if (closed == 0 && was_written && faults.written_close_fails != 0) {
        errno = faults.written_close_fails;
        faults.written_close_fails = 0;
        return -1;
    }
    return closed;
}

// Every request of the library's takes one pointer argument.
extern "C" __attribute__((visibility("default"))) int ioctl(
    int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *const argument = va_arg(args, void *);
    va_end(args);
    if (faults.ioctl_fails != 0) {
        errno = faults.ioctl_fails;
        return -1;
    }
    if (faults.set_flags_dropped && request == FS_IOC_SETFLAGS) {
        return 0;
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

extern "C" __attribute__((visibility("default"))) int fchown(int fd, uid_t uid,
                                                             gid_t gid) {
    struct stat file_stat;
    if (fstat(fd, &file_stat) == 0) {
        faults.mode_at_fchown |= file_stat.st_mode & 07777;
    }
    return static_cast<int>(syscall(SYS_fchown, fd, uid, gid));
}

// A name as long as the buffer allows is replaced as any other; one more
// character is refused before anything is made. Windows paths past
// MAX_PATH take a prefix that the C library's own opens lack.
TEST_F(RuxReplace, NameAtTheBufferLength) {
    std::string name;
    while (name.size() + 101 < RUX_BUF_SIZE - 1) {
        name += std::string(100, 'd') + "/";
        std::filesystem::create_directory(name);
    }
    name += std::string(RUX_BUF_SIZE - 1 - name.size(), 'm');
    ASSERT_EQ(static_cast<size_t>(RUX_BUF_SIZE - 1), name.size());
    write_file(name, "old\n");
    const unsigned long long old_identity = identity_of(name.c_str());
    EXPECT_TRUE(replace_with("new\n", 0, name.c_str()));
    EXPECT_EQ(text_file_bytes("new\n"), read_file(name));
    EXPECT_NE(old_identity, identity_of(name.c_str()));
    const std::string longer = name + "x";
    EXPECT_FALSE(replace_with("new\n", 0, longer.c_str()));
    EXPECT_EQ(ENAMETOOLONG, last_error.number);
    EXPECT_FALSE(std::filesystem::exists(longer));
}

// A named temporary file is hidden beside the file while the text goes to
// it; an unnamed one shows no name at all.
TEST_F(RuxReplace, TemporaryFileIsBesideTheFileUntilTheRename) {
    static std::set<std::string> seen;
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "old\n");
        faults.before_write = [] {
            seen = dir_names();
            seen.insert(read_file("m"));
        };
        EXPECT_TRUE(replace_with("new\n", flags));
        EXPECT_EQ(1u, seen.count("old\n"));
        size_t hidden = 0;
        for (const std::string &name : seen) {
            hidden += name.rfind(".m.", 0) == 0;
        }
        EXPECT_EQ(flags & RUX_REPLACE_NAMED ? 1u : 0u, hidden);
        EXPECT_EQ("new\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

TEST_F(RuxReplace, KeepsTheOldPermissionBitsOrTakesTheUmask) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        const mode_t old_umask = umask(077);
        (void)std::remove("m");
        EXPECT_TRUE(replace_with("a\n", flags));
        struct stat file_stat;
        ASSERT_EQ(0, stat("m", &file_stat));
        EXPECT_EQ(0600u, file_stat.st_mode & 07777u);
        // An existing file's bits win over the umask.
        ASSERT_EQ(0, chmod("m", 0654));
        EXPECT_TRUE(replace_with("b\n", flags));
        ASSERT_EQ(0, stat("m", &file_stat));
        EXPECT_EQ(0654u, file_stat.st_mode & 07777u);
        (void)umask(old_umask);
    }
}

// A file past 2 GiB, whose size a 32-bit look at it could not hold, is
// replaced as any other. The old file is sparse, so it takes no room.
TEST_F(RuxReplace, FilePastTwoGibibytesIsReplaced) {
    write_file("m", "old\n");
    std::filesystem::resize_file("m", 3ULL << 30);
    const unsigned long long old_identity = identity_of("m");
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_NE(old_identity, identity_of("m"));
    EXPECT_EQ("new\n", read_file("m"));
}

// Links and devices are what the user made of the name: written through,
// and a longer old text keeps no tail.
TEST_F(RuxReplace, LinksAndDevicesAreWrittenInPlace) {
    write_file("target", "a much longer old text\n");
    ASSERT_EQ(0, symlink("target", "m"));
    EXPECT_TRUE(replace_with("via symlink\n"));
    EXPECT_TRUE(std::filesystem::is_symlink("m"));
    EXPECT_EQ("via symlink\n", read_file("target"));

    ASSERT_EQ(0, std::remove("m"));
    ASSERT_EQ(0, link("target", "m"));
    const unsigned long long identity = identity_of("m");
    EXPECT_TRUE(replace_with("hard\n"));
    EXPECT_EQ(identity, identity_of("m"));
    EXPECT_EQ("hard\n", read_file("target"));

    ASSERT_EQ(0, std::remove("m"));
    ASSERT_EQ(0, symlink("/dev/null", "m"));
    EXPECT_TRUE(replace_with("gone\n"));
    EXPECT_EQ((std::set<std::string>{"m", "target"}), dir_names());
}

// A file that another run put in place between this run's look and its
// open is looked at again and replaced too, never written in place: its
// text is that run's whole menu, which an in-place write would cut.
TEST_F(RuxReplace, FileReplacedByAnotherRunIsLookedAtAgain) {
    write_file("m", "old\n");
    write_file("other", "another run's menu\n");
    const unsigned long long other_identity = identity_of("other");
    faults.replaced_before_open = "other";
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ(nullptr, faults.replaced_before_open);
    expect_replaced("m", other_identity, "new\n");
}

// A file-size limit makes a real write fail; with SIGXFSZ ignored the
// process sees it as an error, and the old file must survive it. Run in a
// child, which prints the failed step's name and whether its reason is the
// limit's.
static void write_past_limit(int flags) {
    struct rlimit limit;
    limit.rlim_cur = 4096;
    limit.rlim_max = 4096;
    Rux_Start_Program();
    (void)setrlimit(RLIMIT_FSIZE, &limit);
    if (!replace_with(std::string(20000, 'x'), flags)) {
        std::fprintf(stderr, "%d %s: %s\n", last_error.writing, last_error.name,
                     last_error.number == EFBIG ? "EFBIG" : "other");
    }
    std::exit(0);
}

TEST_F(RuxReplace, FailedWriteKeepsTheOldFile) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "old\n");
        EXPECT_EXIT(write_past_limit(flags), testing::ExitedWithCode(0),
                    "^1 m: EFBIG\n$");
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A FIFO named as the file is what the user made of the name: written
// through, to the reader at its other end, and it stays a FIFO.
TEST_F(RuxReplace, FifoIsWrittenThrough) {
    ASSERT_EQ(0, mkfifo("m", 0644));
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        const int reader = open("m", O_RDONLY | O_NONBLOCK);
        ASSERT_LE(0, reader);
        EXPECT_TRUE(replace_with("through the pipe\n", flags));
        char bytes[64] = {};
        EXPECT_EQ(17, read(reader, bytes, sizeof bytes - 1));
        (void)close(reader);
        EXPECT_STREQ("through the pipe\n", bytes);
        struct stat file_stat;
        ASSERT_EQ(0, lstat("m", &file_stat));
        EXPECT_TRUE(S_ISFIFO(file_stat.st_mode));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A device named as the file is written through as well, and stays the
// device. Making one takes root and a file system that allows devices.
TEST_F(RuxReplace, DeviceIsWrittenThrough) {
    // The null device's numbers.
    if (mknod("m", S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device could be made here: "
                     << std::strerror(errno);
    }
    const int fd = open("m", O_WRONLY);
    if (fd < 0) {
        GTEST_SKIP() << "the device made here cannot be opened: "
                     << std::strerror(errno);
    }
    (void)close(fd);
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        EXPECT_TRUE(replace_with("gone\n", flags));
        struct stat file_stat;
        ASSERT_EQ(0, lstat("m", &file_stat));
        EXPECT_TRUE(S_ISCHR(file_stat.st_mode));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A rename refused for the name's sake (a bind mount, a sticky folder,
// another device) becomes one more write of the same text in place; a
// full device during that write is a failure, never a success.
TEST_F(RuxReplace, RefusedRenameWritesInPlaceWhole) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "a much longer old text\n");
        const unsigned long long identity = identity_of("m");
        faults.rename_fails = EXDEV;
        EXPECT_TRUE(replace_with("new\n", flags));
        expect_in_place("m", identity, "new\n");

        faults.rename_fails = EBUSY;
        faults.write_fails_after = 1;  // the temporary file's write succeeds
        EXPECT_FALSE(replace_with("newer\n", flags));
        faults.write_fails_after = -1;
        expect_failure(true, ENOSPC, "m");
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// Where the temporary name cannot be taken away after a refused rename,
// the run says so rather than claim the file, and names the file that
// stays, so that the user can remove it.
TEST_F(RuxReplace, TemporaryNameThatStaysIsAFailure) {
    write_file("m", "old\n");
    faults.rename_fails = EXDEV;
    faults.unlink_fails = EIO;
    EXPECT_FALSE(replace_with("new\n"));
    EXPECT_EQ(EIO, last_error.number);
    EXPECT_TRUE(last_error.writing);
    EXPECT_EQ((std::set<std::string>{"m", last_error.name}), dir_names());
    EXPECT_EQ(0u, std::string(last_error.name).rfind(".m.", 0));
    EXPECT_EQ("old\n", read_file("m"));
}

// A call that fails and gives no reason is no success: the run fails with
// a reason of its own, and the old file stays.
TEST_F(RuxReplace, FailureWithNoReasonIsNoSuccess) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "old\n");
        const unsigned long long identity = identity_of("m");
        faults.rename_gives_no_reason = true;
        EXPECT_FALSE(replace_with("new\n", flags));
        expect_failure(true, EIO, "m");
        expect_in_place("m", identity, "old\n");
    }
}

// A temporary file that someone else removed once the rename was refused
// is gone, as the run would have had it: the run goes on to write the old
// file in place, and nothing is left.
TEST_F(RuxReplace, TemporaryFileRemovedByAnotherIsGone) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "a much longer old text\n");
        const unsigned long long identity = identity_of("m");
        faults.rename_fails = EXDEV;
        faults.before_rename = [] {
            for (const std::string &name : dir_names()) {
                if (name.rfind(".m.", 0) == 0) {
                    (void)std::remove(name.c_str());
                }
            }
        };
        EXPECT_TRUE(replace_with("new\n", flags));
        expect_in_place("m", identity, "new\n");
    }
}

// Writes part of "m", then raises sig; a signal that dumps core leaves no
// core file behind. Exits 2 where no named temporary file was there to
// remove, so that a case cannot pass without the handler.
static void write_then_raise(int sig, int flags) {
    static int raised;
    struct rlimit no_core;
    no_core.rlim_cur = 0;
    no_core.rlim_max = 0;
    (void)setrlimit(RLIMIT_CORE, &no_core);
    raised = sig;
    faults.before_write = [] {
        if (raised != SIGKILL && dir_names().size() != 2) {
            std::exit(2);
        }
        (void)std::raise(raised);
    };
    (void)replace_with("partial", flags);
    std::exit(1);
}

// Whether a raised sig reaches its handler: under an emulator, the
// highest real-time numbers may be kept by the emulator and never arrive.
static volatile sig_atomic_t signal_arrived = 0;
static void note_arrival(int) {
    signal_arrived = 1;
}
static bool signal_arrives(int sig) {
    struct sigaction action;
    struct sigaction old_action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = note_arrival;
    signal_arrived = 0;
    if (sigaction(sig, &action, &old_action) != 0) {
        return false;
    }
    (void)std::raise(sig);
    (void)sigaction(sig, &old_action, nullptr);
    return signal_arrived != 0;
}

// A signal during the write ends the process as the signal would, and
// takes the temporary file with it: every signal whose default ends the
// process and that the C library lets a program catch.
TEST_F(RuxReplace, SignalDuringTheWriteLeavesNothingBehind) {
    const std::set<int> not_ending = {SIGKILL, SIGSTOP, SIGCHLD,
                                      SIGCONT, SIGTSTP, SIGTTIN,
                                      SIGTTOU, SIGURG,  SIGWINCH};
    for (int sig = 1; sig <= SIGRTMAX; sig++) {
        struct sigaction action;
        if (not_ending.count(sig) || sigaction(sig, nullptr, &action) != 0) {
            continue;
        }
        if (!signal_arrives(sig)) {
            std::printf("signal %d never arrives here: not tried\n", sig);
            continue;
        }
        SCOPED_TRACE(sig);
        write_file("m", "old\n");
        EXPECT_EXIT(write_then_raise(sig, RUX_REPLACE_NAMED),
                    testing::KilledBySignal(sig), "");
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
    // An unnamed file leaves nothing even after a kill that no handler
    // sees, where the file system has them.
    if (unnamed_files_here()) {
        EXPECT_EXIT(write_then_raise(SIGKILL, 0),
                    testing::KilledBySignal(SIGKILL), "");
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// The longest names leave nothing either: the temporary name is longer
// than the name by a dot and the suffix, and the handler removes it whole.
TEST_F(RuxReplace, SignalWithTheLongestNamesLeavesNothingBehind) {
    static std::string folder;
    static std::string menu;
    folder.clear();
    for (int depth = 0; depth < 4; depth++) {
        folder += std::string(100, 'd') + "/";
        std::filesystem::create_directory(folder);
    }
    for (const size_t length :
         {RUX_BUF_SIZE - 9, RUX_BUF_SIZE - 8, RUX_BUF_SIZE - 1}) {
        SCOPED_TRACE(length);
        menu = folder + std::string(length - folder.size(), 'm');
        write_file(menu, "old\n");
        EXPECT_EXIT(
            {
                faults.before_write = [] {
                    if (dir_names(folder).size() != 2) {
                        std::exit(2);
                    }
                    (void)std::raise(SIGTERM);
                };
                (void)replace_with("partial", RUX_REPLACE_NAMED, menu.c_str());
                std::exit(1);
            },
            testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ("old\n", read_file(menu));
        EXPECT_EQ(1u, dir_names(folder).size());
        ASSERT_EQ(0, std::remove(menu.c_str()));
    }
}

// A write that takes nothing of the text, and says so, is a full device:
// the run fails with that reason rather than try for ever, for a new file
// and for a write in place. Run in a child, which an alarm ends where the
// run goes on trying.
TEST_F(RuxReplace, WriteThatTakesNothingIsAFullDevice) {
    write_file("target", "old\n");
    ASSERT_EQ(0, link("target", "second"));
    for (const char *const name : {"m", "second"}) {
        SCOPED_TRACE(name);
        write_file("m", "old\n");
        static const char *written_name;
        written_name = name;
        EXPECT_EXIT(
            {
                (void)alarm(10);
                faults.writes_take_nothing = true;
                const int written = replace_with("new\n", 0, written_name);
                std::_Exit(!written && last_error.writing &&
                                   last_error.number == ENOSPC
                               ? 0
                               : 1);
            },
            testing::ExitedWithCode(0), "");
        EXPECT_EQ("old\n", read_file("m"));
    }
}

// A signal whose default leaves the process going (a child's end, a
// continue, urgent data, a window's new size) stays the caller's during a
// named write: its handler takes it, and the file is replaced.
TEST_F(RuxReplace, SignalThatEndsNothingStaysTheCallers) {
    static volatile sig_atomic_t caught = 0;
    static int raised = 0;
    for (const int sig : {SIGCHLD, SIGCONT, SIGURG, SIGWINCH}) {
        SCOPED_TRACE(sig);
        struct sigaction action;
        struct sigaction old_action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = [](int) { caught = caught + 1; };
        ASSERT_EQ(0, sigaction(sig, &action, &old_action));
        write_file("m", "old\n");
        const unsigned long long identity = identity_of("m");
        caught = 0;
        raised = sig;
        faults.before_write = [] { (void)std::raise(raised); };
        EXPECT_TRUE(replace_with("new\n", RUX_REPLACE_NAMED));
        EXPECT_EQ(1, caught);
        expect_replaced("m", identity, "new\n");
        (void)sigaction(sig, &old_action, nullptr);
    }
}

// A FIFO put in the file's place between the look at it and its open
// holds the run up no more than a file would: the open does not wait for
// a reader, the run fails with its reason, and the FIFO stays. Run in a
// child, which an alarm ends where the open waits.
TEST_F(RuxReplace, FifoPutInPlaceBeforeTheOpenHoldsNothingUp) {
    write_file("m", "old\n");
    ASSERT_EQ(0, mkfifo("other", 0644));
    EXPECT_EXIT(
        {
            (void)alarm(10);
            faults.replaced_before_open = "other";
            const int written = replace_with("new\n");
            struct stat file_stat;
            std::_Exit(!written && last_error.number == ENXIO &&
                               lstat("m", &file_stat) == 0 &&
                               S_ISFIFO(file_stat.st_mode)
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Under nohup the hang-up stays ignored while the file is written.
TEST_F(RuxReplace, IgnoredSignalStaysIgnored) {
    EXPECT_EXIT(
        {
            (void)std::signal(SIGHUP, SIG_IGN);
            faults.before_write = [] { (void)std::raise(SIGHUP); };
            std::exit(replace_with("new\n", RUX_REPLACE_NAMED) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ("new\n", read_file("m"));
}

// Where the folder is gone, the run fails with that reason and names the
// folder in which no new file could be made.
TEST_F(RuxReplace, DeletedFolderIsNamed) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(here / "gone");
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        EXPECT_FALSE(replace_with("new\n", flags));
        EXPECT_STREQ(".", last_error.name);
        EXPECT_EQ(ENOENT, last_error.number);
    }
    std::filesystem::current_path(here);
    EXPECT_EQ(std::set<std::string>{}, dir_names());
}

// Run in a child: an ordinary user, whatever runs the tests, in a current
// directory of that user's own.
static void become_ordinary_user(void) {
    if (geteuid() == 0 && (chown(".", 65534, 65534) != 0 ||
                           setgid(65534) != 0 || setuid(65534) != 0)) {
        std::exit(3);
    }
}

// Writes "m" as an ordinary user after making it mode; exits 0 where the
// write failed as an in-place open would and left the file as it was.
static void open_protected(mode_t mode, int flags) {
    become_ordinary_user();
    write_file("m", "old\n");
    if (chmod("m", mode) != 0) {
        std::exit(3);
    }
    const int written = replace_with("new\n", flags);
    struct stat file_stat;
    std::exit(!written && !last_error.writing && last_error.number == EACCES &&
                      std::string(last_error.name) == "m" &&
                      stat("m", &file_stat) == 0 &&
                      (file_stat.st_mode & 07777) == mode &&
                      file_stat.st_size == 4 && dir_names().size() == 1
                  ? 0
                  : 1);
}

// A file that the caller may not write is refused as writing it in place
// would refuse it, and stays as it was.
TEST_F(RuxReplace, ProtectedFileFailsAndStays) {
    const mode_t modes[] = {0444, 0000, 0555};
    for (const int flags : write_flags) {
        for (const mode_t mode : modes) {
            SCOPED_TRACE(testing::Message() << flags << " " << mode);
            EXPECT_EXIT(open_protected(mode, flags), testing::ExitedWithCode(0),
                        "");
        }
    }
}

// A folder that takes no new file: a new file cannot be made, and the
// report names the folder; an old file there is written in place. The
// folder is opened again before the child ends, so that it can be removed.
TEST_F(RuxReplace, ClosedFolderIsNamedOrWrittenInPlace) {
    EXPECT_EXIT(
        {
            become_ordinary_user();
            write_file("m", "old old old\n");
            const unsigned long long identity = identity_of("m");
            const int in_place =
                chmod(".", 0555) == 0 && replace_with("new\n") &&
                identity_of("m") == identity && read_file("m") == "new\n";
            const int refused = !replace_with("new\n", 0, "n") &&
                                std::string(last_error.name) == "." &&
                                last_error.number == EACCES;
            const int alone = dir_names().size() == 1;
            const int reopened = chmod(".", 0755) == 0;
            std::exit(in_place && refused && alone && reopened ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The new file is the old one's: owner, group and every bit, whoever runs
// the program and whatever group the folder hands out; and it is closed to
// everyone else until it has the old owner. Giving a file away takes root.
TEST_F(RuxReplace, KeepsTheOldOwnerGroupAndBits) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving files away takes root";
    }
    struct Owner_Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
        mode_t dir_mode;
    };
    const Owner_Case cases[] = {
        {65534, 65534, 0640, 0755},
        {0, 0, 0640, 02775},  // a set-group-id folder of another group
        {65534, 0, 06755, 0755},
        {0, 65534, 02660, 0755},
    };
    for (const int flags : write_flags) {
        for (const Owner_Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << flags << " " << c.uid << ":" << c.gid << " "
                         << c.mode << " " << c.dir_mode);
            ASSERT_EQ(0, chown(".", 0, 65534));
            ASSERT_EQ(0, chmod(".", c.dir_mode));
            (void)std::remove("m");
            write_file("m", "old\n");
            ASSERT_EQ(0, chown("m", c.uid, c.gid));
            ASSERT_EQ(0, chmod("m", c.mode));
            const unsigned long long old_identity = identity_of("m");
            faults.mode_at_fchown = 0;
            EXPECT_TRUE(replace_with("new\n", flags));
            EXPECT_EQ(0u, faults.mode_at_fchown & 0177);
            struct stat new_stat;
            ASSERT_EQ(0, stat("m", &new_stat));
            EXPECT_EQ("new\n", read_file("m"));
            EXPECT_NE(old_identity, new_stat.st_ino);
            EXPECT_EQ(c.uid, new_stat.st_uid);
            EXPECT_EQ(c.gid, new_stat.st_gid);
            EXPECT_EQ(c.mode, new_stat.st_mode & 07777);
            EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
        }
    }
    ASSERT_EQ(0, chmod(".", 0755));
}

// Set-id bits end as the text's write leaves them, as a write in place
// would leave them: an ordinary user's write clears them. Each is compared
// with the same write in place on a copy.
TEST_F(RuxReplace, SetIdBitsEndAsAWriteInPlaceLeavesThem) {
    EXPECT_EXIT(
        {
            become_ordinary_user();
            int same = 1;
            for (const mode_t mode : {04755, 02755, 06755, 02644}) {
                write_file("m", "old\n");
                write_file("copy", "old\n");
                same =
                    same && chmod("m", mode) == 0 && chmod("copy", mode) == 0;
                write_file("copy", "new\n");
                const unsigned long long old_identity = identity_of("m");
                struct stat replaced = {};
                struct stat in_place = {};
                same = same && replace_with("new\n") &&
                       identity_of("m") != old_identity &&
                       stat("m", &replaced) == 0 &&
                       stat("copy", &in_place) == 0 &&
                       replaced.st_mode == in_place.st_mode;
                if (!same) {
                    std::fprintf(stderr, "%o: %o, in place %o\n", mode,
                                 replaced.st_mode & 07777,
                                 in_place.st_mode & 07777);
                }
            }
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A file capability ends as any write leaves it: gone, as in place. Giving
// a file a capability takes root.
TEST_F(RuxReplace, FileCapabilityEndsAsAWriteInPlaceLeavesIt) {
    // Revision 2, effective, with one capability permitted.
    const unsigned char capability[20] = {0x01, 0, 0, 0x02, 0, 0x04};
    for (const char *name : {"m", "copy"}) {
        write_file(name, "old\n");
        if (setxattr(name, "security.capability", capability, sizeof capability,
                     0) != 0) {
            GTEST_SKIP() << "no file capability could be set: "
                         << std::strerror(errno);
        }
    }
    write_file("copy", "new\n");
    const unsigned long long old_identity = identity_of("m");
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_NE(old_identity, identity_of("m"));
    errno = 0;
    EXPECT_GT(0, getxattr("copy", "security.capability", nullptr, 0));
    const int in_place = errno;
    errno = 0;
    EXPECT_GT(0, getxattr("m", "security.capability", nullptr, 0));
    EXPECT_EQ(in_place, errno);
}

// The no-copy-on-write flag, which only an empty file takes, stays with
// the replaced file. Only some file systems (btrfs) have it.
TEST_F(RuxReplace, KeepsTheNoCopyOnWriteFlag) {
    write_file("m", "");
    int set = FS_NOCOW_FL;
    int got = 0;
    const int fd = open("m", O_RDONLY);
    const int settable = ioctl(fd, FS_IOC_SETFLAGS, &set) == 0 &&
                         ioctl(fd, FS_IOC_GETFLAGS, &got) == 0 &&
                         (got & FS_NOCOW_FL) != 0;
    (void)close(fd);
    if (!settable) {
        GTEST_SKIP() << "no no-copy-on-write flag here (btrfs has it)";
    }
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        const unsigned long long old_identity = identity_of("m");
        EXPECT_TRUE(replace_with("new\n", flags));
        EXPECT_NE(old_identity, identity_of("m"));
        const int new_fd = open("m", O_RDONLY);
        got = 0;
        EXPECT_EQ(0, ioctl(new_fd, FS_IOC_GETFLAGS, &got));
        (void)close(new_fd);
        EXPECT_NE(0, got & FS_NOCOW_FL);
    }
}

// Extended attributes stay, and none comes that the old file lacked, such
// as the access ACL that a folder's default ACL gives a new file; a new
// file takes that ACL, as any program's new file does.
TEST_F(RuxReplace, KeepsTheOldAttributesAndGainsNone) {
    write_file("m", "old\n");
    if (setxattr("m", "user.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        EXPECT_TRUE(replace_with("new\n", flags));
        char value[16] = {};
        EXPECT_EQ(4, getxattr("m", "user.note", value, sizeof value));
        EXPECT_STREQ("kept", value);
        EXPECT_EQ("new\n", read_file("m"));
    }
    ASSERT_EQ(0, removexattr("m", "user.note"));
    if (std::system("setfacl -d -m u:nobody:rw . 2>/dev/null") != 0) {
        GTEST_SKIP() << "no default ACL could be set (setfacl, from the acl "
                        "package, and a file system with ACLs)";
    }
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        const unsigned long long old_identity = identity_of("m");
        EXPECT_TRUE(replace_with("plain\n", flags));
        EXPECT_NE(old_identity, identity_of("m"));
        EXPECT_GT(0, getxattr("m", "system.posix_acl_access", nullptr, 0));
        (void)std::remove("n");
        EXPECT_TRUE(replace_with("new file\n", flags, "n"));
        EXPECT_LT(0, getxattr("n", "system.posix_acl_access", nullptr, 0));
        // The new file that replaces it gets an ACL of the same size from
        // the folder: it is left as it is where it is the old one's, and
        // given the old one's where the user changed that since.
        for (const char *const change :
             {"true", "setfacl -m u:nobody:r n 2>/dev/null"}) {
            SCOPED_TRACE(change);
            ASSERT_EQ(0, std::system(change));
            char acl[256] = {};
            const ssize_t acl_size =
                getxattr("n", "system.posix_acl_access", acl, sizeof acl);
            EXPECT_TRUE(replace_with("newer file\n", flags, "n"));
            char new_acl[256] = {};
            EXPECT_EQ(acl_size, getxattr("n", "system.posix_acl_access",
                                         new_acl, sizeof new_acl));
            EXPECT_EQ(0, std::memcmp(acl, new_acl, sizeof acl));
        }
    }
}

// The inode flags that the owner sets (no-dump, no-atime, sync) stay with
// the replaced file, and none comes that the folder hands down.
TEST_F(RuxReplace, KeepsTheOldInodeFlagsAndGainsNone) {
    const int kept = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
    write_file("m", "old\n");
    write_file("plain", "old\n");
    int set = kept;
    int got = 0;
    const int fd = open("m", O_RDONLY);
    const int folder_fd = open(".", O_RDONLY | O_DIRECTORY);
    const int settable = ioctl(fd, FS_IOC_SETFLAGS, &set) == 0 &&
                         ioctl(fd, FS_IOC_GETFLAGS, &got) == 0 &&
                         (got & kept) == kept &&
                         ioctl(folder_fd, FS_IOC_SETFLAGS, &set) == 0;
    (void)close(fd);
    (void)close(folder_fd);
    if (!settable) {
        GTEST_SKIP() << "no inode flags here: " << std::strerror(errno);
    }
    struct Flags_Case {
        const char *name;
        int want;
    };
    const Flags_Case cases[] = {{"m", kept}, {"plain", 0}};
    for (const int flags : write_flags) {
        for (const Flags_Case &c : cases) {
            SCOPED_TRACE(testing::Message() << flags << " " << c.name);
            const unsigned long long old_identity = identity_of(c.name);
            EXPECT_TRUE(replace_with("new\n", flags, c.name));
            EXPECT_NE(old_identity, identity_of(c.name));
            const int new_fd = open(c.name, O_RDONLY);
            got = -1;
            EXPECT_EQ(0, ioctl(new_fd, FS_IOC_GETFLAGS, &got));
            (void)close(new_fd);
            EXPECT_EQ(c.want, got & kept);
        }
    }
    set = 0;
    const int reset_fd = open(".", O_RDONLY | O_DIRECTORY);
    (void)ioctl(reset_fd, FS_IOC_SETFLAGS, &set);
    (void)close(reset_fd);
}

// A name whose temporary name is longer than the file system takes (a name
// of 250 bytes, its temporary one of 258) is written in place, as it was
// refused for the name's own sake.
TEST_F(RuxReplace, NameTooLongForATemporaryNameIsWrittenInPlace) {
    const std::string name(250, 'm');
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file(name, "a much longer old text\n");
        const unsigned long long identity = identity_of(name.c_str());
        EXPECT_TRUE(replace_with("new\n", flags, name.c_str()));
        expect_in_place(name.c_str(), identity, "new\n", {name});
    }
}

// A temporary name that another file has is tried again with a fresh
// suffix, and that file stays: here the first draw names it.
TEST_F(RuxReplace, TakenTemporaryNameIsTriedAgain) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file(".m.AAAAAA", "another run's\n");
        write_file("m", "old\n");
        const unsigned long long old_identity = identity_of("m");
        faults.zero_draws = 1;
        EXPECT_TRUE(replace_with("new\n", flags));
        EXPECT_EQ(0, faults.zero_draws);
        expect_replaced("m", old_identity, "new\n", {"m", ".m.AAAAAA"});
        EXPECT_EQ("another run's\n", read_file(".m.AAAAAA"));
    }
}

// Where the new file cannot be made, named or renamed for the name's own
// sake or the folder's (a sticky folder, a read-only or busy mount,
// another device, the process's limits), the old file is written in
// place, whole. Where it cannot for want of room, or for a fault of the
// device, the run fails with that reason and the old file stays as it
// was, since a write in place would cut it on the same full disk.
TEST_F(RuxReplace, RefusedNewFileWritesInPlaceAndAFullDiskFails) {
    enum Refused_Call { NEW_FILE_OPEN, LINK, RENAME };
    struct Refusal_Case {
        Refused_Call call;
        int reason;
        bool in_place;
    };
    const Refusal_Case cases[] = {
        {NEW_FILE_OPEN, EPERM, true},
        {NEW_FILE_OPEN, EACCES, true},
        {NEW_FILE_OPEN, EROFS, true},
        {NEW_FILE_OPEN, EMFILE, true},
        {NEW_FILE_OPEN, ENFILE, true},
        {NEW_FILE_OPEN, ENOSPC, false},
        {NEW_FILE_OPEN, EDQUOT, false},
        {NEW_FILE_OPEN, EIO, false},
        {LINK, EPERM, true},
        {LINK, EACCES, true},
        {LINK, ENOSPC, false},
        {LINK, EDQUOT, false},
        {RENAME, EPERM, true},
        {RENAME, EACCES, true},
        {RENAME, EROFS, true},
        {RENAME, EBUSY, true},
        {RENAME, EXDEV, true},
        {RENAME, ENOSPC, false},
        {RENAME, EDQUOT, false},
        {RENAME, EIO, false},
    };
    const bool unnamed = unnamed_files_here();
    for (const int flags : write_flags) {
        for (const Refusal_Case &c : cases) {
            // Only an unnamed file is linked to a name.
            if (c.call == LINK && (flags & RUX_REPLACE_NAMED || !unnamed)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << flags << " " << c.call << " "
                                            << std::strerror(c.reason));
            const std::string old_text = "a much longer old text\n";
            write_file("m", old_text);
            const unsigned long long identity = identity_of("m");
            faults.temp_open_fails = c.call == NEW_FILE_OPEN ? c.reason : 0;
            faults.link_fails = c.call == LINK ? c.reason : 0;
            faults.rename_fails = c.call == RENAME ? c.reason : 0;
            const int written = replace_with("new\n", flags);
            replace_faults_clear();
            if (c.in_place) {
                EXPECT_TRUE(written);
                expect_in_place("m", identity, "new\n");
            } else {
                EXPECT_FALSE(written);
                EXPECT_EQ(c.reason, last_error.number);
                expect_in_place("m", identity, old_text);
            }
        }
    }
}

// When every name tried is taken, the run fails naming the folder, and the
// files under those names, which are others', stay.
TEST_F(RuxReplace, TakenTemporaryNamesStay) {
    write_file(".m.AAAAAA", "another run's\n");
    faults.random_gives_zeros = true;
    EXPECT_FALSE(replace_with("new\n", RUX_REPLACE_NAMED));
    EXPECT_EQ(EEXIST, last_error.number);
    EXPECT_STREQ(".", last_error.name);
    EXPECT_EQ("another run's\n", read_file(".m.AAAAAA"));
    EXPECT_EQ((std::set<std::string>{".m.AAAAAA"}), dir_names());
}

// A system that gives no randomness (not yet, or not to this process)
// gives no temporary name: the old file is written in place, whole.
TEST_F(RuxReplace, NoRandomnessWritesInPlace) {
    for (const int reason : {EAGAIN, ENOSYS}) {
        for (const int flags : write_flags) {
            SCOPED_TRACE(testing::Message() << reason << " " << flags);
            write_file("m", "old old old\n");
            const unsigned long long identity = identity_of("m");
            faults.random_fails = reason;
            const int written = replace_with("new\n", flags);
            faults.random_fails = 0;
            EXPECT_TRUE(written);
            expect_in_place("m", identity, "new\n");
        }
    }
}

// With no descriptor to spare for a new file, the old one is written in
// place, as an in-place write would need no more.
TEST_F(RuxReplace, LowDescriptorLimitWritesInPlace) {
    write_file("m", "old old old\n");
    const unsigned long long identity = identity_of("m");
    EXPECT_EXIT(
        {
            const int next_fd = dup(0);
            struct rlimit limit;
            limit.rlim_cur = static_cast<rlim_t>(next_fd) + 1;
            limit.rlim_max = limit.rlim_cur;
            (void)close(next_fd);
            (void)setrlimit(RLIMIT_NOFILE, &limit);
            // No descriptor is left for what an ending process may open.
            std::_Exit(replace_with("new\n") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    expect_in_place("m", identity, "new\n");
}

// The byte that runs lock while they write a file in place.
static const off_t lock_at = static_cast<off_t>(0x7FFFFFFF) << 32;

// Takes or drops (F_UNLCK) an open-file lock of type on length bytes of fd
// from start; nonzero where the system did.
static int ofd_lock(int fd, short type, off_t start, off_t length) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Runs that write a file in place take turns: one that finds the lock held
// waits for it, and one that finds it held past the wait fails, says that
// another run holds the file, and leaves the file alone.
TEST_F(RuxReplace, InPlaceWriteWaitsForTheLockAndNoLonger) {
    write_file("target", "old\n");
    ASSERT_EQ(0, link("target", "m"));
    const int holder = open("target", O_RDWR);
    ASSERT_TRUE(ofd_lock(holder, F_WRLCK, lock_at, 1));
    EXPECT_FALSE(replace_with("new\n"));
    EXPECT_EQ(RUX_ERROR_HELD, last_error.number);
    EXPECT_FALSE(last_error.writing);
    EXPECT_STREQ("m", last_error.name);
    EXPECT_EQ("old\n", read_file("target"));
    const pid_t child = fork();
    if (child == 0) {
        usleep(200 * 1000);
        std::_Exit(ofd_lock(holder, F_UNLCK, lock_at, 1) ? 0 : 1);
    }
    (void)close(holder);
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ("new\n", read_file("target"));
    int status = 0;
    (void)waitpid(child, &status, 0);
}

// A new file takes the bits that the umask leaves of 0666, whichever the
// umask is.
TEST_F(RuxReplace, NewFileTakesWhatTheUmaskLeaves) {
    struct Umask_Case {
        mode_t umask_bits;
        mode_t mode;
    };
    const Umask_Case cases[] = {{022, 0644}, {002, 0664}, {0, 0666}};
    for (const int flags : write_flags) {
        for (const Umask_Case &c : cases) {
            SCOPED_TRACE(testing::Message() << flags << " " << c.umask_bits);
            (void)std::remove("m");
            const mode_t old_umask = umask(c.umask_bits);
            const int written = replace_with("new\n", flags);
            (void)umask(old_umask);
            EXPECT_TRUE(written);
            struct stat file_stat;
            ASSERT_EQ(0, stat("m", &file_stat));
            EXPECT_EQ(c.mode, file_stat.st_mode & 07777u);
        }
    }
}

// What another run or the user puts under the name between the look at it
// and its open is looked at again: a file of other bits is replaced with
// those bits, and a symbolic link stays a link, written through.
TEST_F(RuxReplace, NameChangedBeforeTheOpenIsLookedAtAgain) {
    struct Race_Case {
        const char *what;
        bool link;
    };
    const Race_Case cases[] = {{"a file of other bits", false},
                               {"a symbolic link", true}};
    for (const int flags : write_flags) {
        for (const Race_Case &c : cases) {
            SCOPED_TRACE(testing::Message() << flags << " " << c.what);
            (void)std::remove("m");
            (void)std::remove("target");
            write_file("m", "old\n");
            ASSERT_EQ(0, chmod("m", 0600));
            if (c.link) {
                write_file("target", "a much longer old text\n");
                ASSERT_EQ(0, symlink("target", "other"));
            } else {
                write_file("other", "another run's menu\n");
                ASSERT_EQ(0, chmod("other", 0640));
            }
            faults.replaced_before_open = "other";
            EXPECT_TRUE(replace_with("new\n", flags));
            EXPECT_EQ(nullptr, faults.replaced_before_open);
            EXPECT_EQ("new\n", read_file("m"));
            struct stat file_stat;
            ASSERT_EQ(0, lstat("m", &file_stat));
            if (c.link) {
                EXPECT_TRUE(S_ISLNK(file_stat.st_mode));
                EXPECT_EQ("new\n", read_file("target"));
                EXPECT_EQ((std::set<std::string>{"m", "target"}), dir_names());
            } else {
                EXPECT_EQ(0640u, file_stat.st_mode & 07777u);
                EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
            }
        }
    }
}

// A signal that comes once the new file has its name waits until the
// rename is done: the process then ends by it, with the new file in place
// and no temporary name left.
TEST_F(RuxReplace, SignalBeforeTheRenameWaitsForIt) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "old\n");
        EXPECT_EXIT(
            {
                faults.before_rename = [] { (void)std::raise(SIGTERM); };
                (void)replace_with("new\n", flags);
                std::exit(1);
            },
            testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ("new\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A failed close of the written file is a write that may not have landed:
// the call fails with its reason and names the file, whether the new file
// or the old one written in place was closed; a new file is then never
// renamed over the old one.
TEST_F(RuxReplace, FailedCloseOfTheWrittenFileFails) {
    struct Close_Case {
        const char *what;
        bool in_place;
        int number;
    };
    const Close_Case cases[] = {{"the new file", false, EIO},
                                {"the new file", false, EDQUOT},
                                {"a write in place", true, EIO},
                                {"a write in place", true, EDQUOT}};
    for (const int flags : write_flags) {
        for (const Close_Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << flags << " " << c.what << " " << c.number);
            (void)std::remove("m");
            (void)std::remove("target");
            write_file("m", "old\n");
            if (c.in_place) {
                ASSERT_EQ(0, link("m", "target"));
            }
            faults.written_close_fails = c.number;
            EXPECT_FALSE(replace_with("new\n", flags));
            faults.written_close_fails = 0;
            expect_failure(true, c.number, "m");
            if (!c.in_place) {
                EXPECT_EQ("old\n", read_file("m"));
                EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
            }
        }
    }
}

// A file system that takes an inode flag without a word and keeps it not
// must not pass for one that keeps it: the flags set are read back, and
// the old file, which has them, is written in place.
TEST_F(RuxReplace, DroppedInodeFlagIsNoticed) {
    write_file("m", "old old old\n");
    int set = FS_NODUMP_FL;
    int got = 0;
    const int fd = open("m", O_RDONLY);
    const int settable = ioctl(fd, FS_IOC_SETFLAGS, &set) == 0 &&
                         ioctl(fd, FS_IOC_GETFLAGS, &got) == 0 &&
                         (got & FS_NODUMP_FL) != 0;
    (void)close(fd);
    if (!settable) {
        GTEST_SKIP() << "no inode flags here: " << std::strerror(errno);
    }
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        const unsigned long long identity = identity_of("m");
        faults.set_flags_dropped = true;
        const int written = replace_with("new\n", flags);
        faults.set_flags_dropped = false;
        EXPECT_TRUE(written);
        expect_in_place("m", identity, "new\n");
    }
}

// A file system without inode flags (a network or user-space one) has
// none to keep: the file is replaced all the same, whole or not at all.
TEST_F(RuxReplace, FileSystemWithoutInodeFlagsStillReplaces) {
    for (const int reason : {ENOTTY, EOPNOTSUPP}) {
        for (const int flags : write_flags) {
            SCOPED_TRACE(testing::Message() << reason << " " << flags);
            write_file("m", "old old old\n");
            const unsigned long long identity = identity_of("m");
            faults.ioctl_fails = reason;
            const int written = replace_with("new\n", flags);
            faults.ioctl_fails = 0;
            EXPECT_TRUE(written);
            expect_replaced("m", identity, "new\n");
        }
    }
}

// A file system without extended attributes has none to keep: the file is
// replaced all the same.
TEST_F(RuxReplace, FileSystemWithoutAttributesStillReplaces) {
    for (const int reason : {ENOTSUP, ENOSYS}) {
        for (const int flags : write_flags) {
            SCOPED_TRACE(testing::Message() << reason << " " << flags);
            write_file("m", "old\n");
            const unsigned long long identity = identity_of("m");
            faults.attribute_list_fails = reason;
            EXPECT_TRUE(replace_with("new\n", flags));
            faults.attribute_list_fails = 0;
            expect_replaced("m", identity, "new\n");
        }
    }
}

// A write that takes only part of the text is followed by one of the rest,
// never of the whole again: for a new file and for a write in place.
TEST_F(RuxReplace, ShortWriteIsFollowedByTheRest) {
    const std::string text = "a text that goes out a few bytes at a time\n";
    write_file("target", "old\n");
    ASSERT_EQ(0, link("target", "second"));
    for (const char *const name : {"m", "second"}) {
        for (const int flags : write_flags) {
            SCOPED_TRACE(testing::Message() << name << " " << flags);
            faults.short_writes = 5;
            const int written = replace_with(text, flags, name);
            faults.short_writes = 0;
            EXPECT_TRUE(written);
            EXPECT_EQ(text, read_file(name));
        }
    }
    EXPECT_EQ(text, read_file("target"));
}

// A write that a signal interrupts is tried again, for a new file and for
// a write in place; it is no failure.
TEST_F(RuxReplace, InterruptedWriteIsTriedAgain) {
    write_file("target", "old\n");
    ASSERT_EQ(0, link("target", "second"));
    for (const char *const name : {"m", "second"}) {
        for (const int flags : write_flags) {
            SCOPED_TRACE(testing::Message() << name << " " << flags);
            write_file("m", "a much longer old text\n");
            faults.writes_interrupted = 2;
            const int written = replace_with("new\n", flags, name);
            faults.writes_interrupted = 0;
            EXPECT_TRUE(written);
            EXPECT_EQ("new\n", read_file(name));
        }
    }
    EXPECT_EQ("new\n", read_file("target"));
}

// A caller's own signal handlers and signal mask are what they were after
// every kind of call: a replacement with a named or an unnamed file, a
// write in place, and a failure.
TEST_F(RuxReplace, CallersSignalStateIsRestored) {
    static const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    (void)sigemptyset(&action.sa_mask);
    (void)sigaddset(&action.sa_mask, SIGQUIT);
    struct sigaction saved[sizeof signals / sizeof signals[0]];
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; i++) {
        ASSERT_EQ(0, sigaction(signals[i], &action, &saved[i]));
    }
    sigset_t mask;
    sigset_t old_mask;
    (void)sigemptyset(&mask);
    (void)sigaddset(&mask, SIGUSR2);
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, &mask, &old_mask));

    write_file("target", "old\n");
    std::filesystem::create_directory("folder");
    struct Call_Case {
        const char *name;
        int flags;
    };
    const Call_Case calls[] = {{"m", 0},
                               {"m", RUX_REPLACE_NAMED},
                               {"target", 0},
                               {"folder", RUX_REPLACE_NAMED}};
    ASSERT_EQ(0, link("target", "second"));
    for (const Call_Case &c : calls) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.flags);
        (void)replace_with("new\n", c.flags, c.name);
        for (const int sig : signals) {
            struct sigaction now;
            ASSERT_EQ(0, sigaction(sig, nullptr, &now));
            EXPECT_EQ(action.sa_handler, now.sa_handler) << sig;
            EXPECT_EQ(SA_RESTART, now.sa_flags & (SA_RESTART | SA_RESETHAND))
                << sig;
            EXPECT_TRUE(sigismember(&now.sa_mask, SIGQUIT)) << sig;
        }
        sigset_t mask_now;
        ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &mask_now));
        EXPECT_TRUE(sigismember(&mask_now, SIGUSR2));
        EXPECT_FALSE(sigismember(&mask_now, SIGTERM));
    }
    (void)sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; i++) {
        (void)sigaction(signals[i], &saved[i], nullptr);
    }
}

// The number of descriptors the process has open.
static int open_descriptors(void) {
    int count = 0;
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

// A caller that writes many files in one process keeps no descriptor of
// any call, whichever way it went.
TEST_F(RuxReplace, CallsKeepNoDescriptor) {
    write_file("target", "old\n");
    ASSERT_EQ(0, link("target", "second"));
    std::filesystem::create_directory("folder");
    const int before = open_descriptors();
    for (int round = 0; round < 50; round++) {
        (void)std::remove("new");
        EXPECT_TRUE(replace_with("m\n"));
        EXPECT_TRUE(replace_with("m\n", RUX_REPLACE_NAMED));
        EXPECT_TRUE(replace_with("new\n", 0, "new"));
        EXPECT_TRUE(replace_with("second\n", 0, "second"));
        faults.rename_fails = EXDEV;
        EXPECT_TRUE(replace_with("refused\n"));
        faults.write_fails_after = 0;
        EXPECT_FALSE(replace_with("full\n"));
        faults.write_fails_after = -1;
        EXPECT_FALSE(replace_with("folder\n", 0, "folder"));
    }
    EXPECT_EQ(before, open_descriptors());
}

// Wherever a call fails once the new file has its name, the error record
// names the file the caller gave, never the temporary file.
TEST_F(RuxReplace, ErrorNamesTheFileNotTheTemporaryFile) {
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "old\n");
        faults.write_fails_after = 0;
        EXPECT_FALSE(replace_with("new\n", flags));
        faults.write_fails_after = -1;
        EXPECT_STREQ("m", last_error.name);
        EXPECT_EQ(ENOSPC, last_error.number);
        faults.rename_fails = EIO;
        EXPECT_FALSE(replace_with("new\n", flags));
        EXPECT_STREQ("m", last_error.name);
        EXPECT_EQ(EIO, last_error.number);
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// The new file is made in the name's own folder, never in the current one:
// here the current folder is gone, and the file in another folder is
// replaced all the same, through an unnamed file where the system has
// them.
TEST_F(RuxReplace, TemporaryFileIsMadeBesideTheNameNotHere) {
    static std::filesystem::path folder;
    static std::set<std::string> seen;
    const std::filesystem::path here = std::filesystem::current_path();
    folder = here / "folder";
    std::filesystem::create_directory(folder);
    const bool unnamed = unnamed_files_here();
    const std::string name = (folder / "m").string();
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(here / "gone");
    for (const int flags : write_flags) {
        SCOPED_TRACE(flags);
        write_file(name, "old\n");
        seen.clear();
        faults.before_write = [] {
            for (const auto &entry :
                 std::filesystem::directory_iterator(folder)) {
                seen.insert(entry.path().filename().string());
            }
        };
        EXPECT_TRUE(replace_with("new\n", flags, name.c_str()));
        faults.before_write = nullptr;
        EXPECT_EQ("new\n", read_file(name));
        const bool named = (flags & RUX_REPLACE_NAMED) || !unnamed;
        EXPECT_EQ(named ? 2u : 1u, seen.size());
    }
    std::filesystem::current_path(here);
    EXPECT_EQ(std::set<std::string>{"folder"}, dir_names());
}

// A new file in the root folder that may not be made there is reported
// with the root's name, "/". Run as an ordinary user, who may not write
// the root; the case is skipped where that user may.
TEST_F(RuxReplace, NameInTheRootFolderNamesTheRoot) {
    const pid_t child = fork();
    if (child == 0) {
        become_ordinary_user();
        if (access("/", W_OK) == 0) {
            std::_Exit(4);
        }
        const char *const name = "/dorvex_test_menu_never_made";
        std::_Exit(!replace_with("new\n", 0, name) &&
                           std::string(last_error.name) == "/" &&
                           last_error.number == EACCES &&
                           access(name, F_OK) != 0
                       ? 0
                       : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4) {
        GTEST_SKIP() << "an ordinary user may write the root folder here";
    }
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// Runs wait only for each other: a reader's flock, another program's lock
// on the text's bytes, or a lock over the whole file, held in a child of
// its own for longer than any run waits, holds up no write in place.
TEST_F(RuxReplace, ReadersLocksHoldUpNoWriteInPlace) {
    struct Lock_Case {
        const char *what;
        int (*take)(int fd);
    };
    const Lock_Case cases[] = {
        {"shared flock", [](int fd) { return flock(fd, LOCK_SH); }},
        {"exclusive flock", [](int fd) { return flock(fd, LOCK_EX); }},
        {"read lock on the text",
         [](int fd) { return ofd_lock(fd, F_RDLCK, 0, 4096) ? 0 : -1; }},
        {"process's write lock on the text",
         [](int fd) {
             struct flock lock;
             std::memset(&lock, 0, sizeof lock);
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             lock.l_len = 4096;
             return fcntl(fd, F_SETLK, &lock);
         }},
        // Over the whole file, and so over the runs' byte too.
        {"process's write lock on the whole file, as lockf takes",
         [](int fd) { return lockf(fd, F_TLOCK, 0); }},
        {"read lock on the whole file",
         [](int fd) { return ofd_lock(fd, F_RDLCK, 0, 0) ? 0 : -1; }},
        // On the runs' byte, but no run's: longer, or a process's own lock.
        {"lock from the runs' byte to the end",
         [](int fd) { return ofd_lock(fd, F_RDLCK, lock_at, 0) ? 0 : -1; }},
        {"process's lock on the runs' byte alone",
         [](int fd) {
             struct flock lock;
             std::memset(&lock, 0, sizeof lock);
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             lock.l_start = lock_at;
             lock.l_len = 1;
             return fcntl(fd, F_SETLK, &lock);
         }},
    };
    for (const Lock_Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("target", "a much longer old text\n");
        (void)std::remove("m");
        ASSERT_EQ(0, link("target", "m"));
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = open("target", O_RDWR);
            const char taken = c.take(fd) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &taken, 1);
            sleep(10);
            std::_Exit(0);
        }
        char taken = 'n';
        (void)!read(ready[0], &taken, 1);
        (void)close(ready[0]);
        (void)close(ready[1]);
        ASSERT_EQ('y', taken);
        const unsigned long long identity = identity_of("m");
        EXPECT_TRUE(replace_with("new\n"));
        EXPECT_EQ(identity, identity_of("m"));
        EXPECT_EQ("new\n", read_file("target"));
        (void)kill(holder, SIGKILL);
        int status = 0;
        (void)waitpid(holder, &status, 0);
    }
}

// A write in place that fails leaves the start of the new text, as fopen's
// "w" would: the file is cut first, so no old tail follows it. Run in a
// child under a file-size limit, which prints the failed step's name and
// whether its reason is the limit's.
TEST_F(RuxReplace, FailedWriteInPlaceLeavesTheStartOfTheText) {
    write_file("target", std::string(72000, 'o'));
    ASSERT_EQ(0, link("target", "m"));
    EXPECT_EXIT(
        {
            struct rlimit limit;
            limit.rlim_cur = 4096;
            limit.rlim_max = 4096;
            Rux_Start_Program();
            (void)setrlimit(RLIMIT_FSIZE, &limit);
            if (!replace_with(std::string(20000, 'x'))) {
                std::fprintf(stderr, "%d %s: %s\n", last_error.writing,
                             last_error.name,
                             last_error.number == EFBIG ? "EFBIG" : "other");
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^1 m: EFBIG\n$");
    const std::string left = read_file("target");
    EXPECT_EQ(4096u, left.size());
    EXPECT_EQ(std::string::npos, left.find_first_not_of('x'));
}

// A read lease, as a file server takes, is broken and waited for as an
// open for writing waits for it; the menu is then replaced. The lease is
// held in a child, which gives it up when told of the break.
static volatile sig_atomic_t lease_broken = 0;
static void note_lease_break(int) {
    lease_broken = 1;
}
TEST_F(RuxReplace, ReadLeaseIsWaitedFor) {
    write_file("m", "old\n");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t holder = fork();
    if (holder == 0) {
        (void)std::signal(SIGIO, note_lease_break);
        const int fd = open("m", O_RDONLY);
        const char taken = fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (int i = 0; i < 500 && !lease_broken; i++) {
            usleep(10 * 1000);
        }
        usleep(100 * 1000);
        (void)fcntl(fd, F_SETLEASE, F_UNLCK);
        std::_Exit(lease_broken ? 0 : 1);
    }
    char taken = 'n';
    (void)!read(ready[0], &taken, 1);
    (void)close(ready[0]);
    (void)close(ready[1]);
    if (taken != 'y') {
        (void)kill(holder, SIGKILL);
        (void)waitpid(holder, nullptr, 0);
        GTEST_SKIP() << "no read lease could be taken here";
    }
    const unsigned long long old_identity = identity_of("m");
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ(0, last_error.number);
    EXPECT_NE(old_identity, identity_of("m"));
    EXPECT_EQ("new\n", read_file("m"));
    int status = -1;
    (void)waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the lease was never broken";
}
