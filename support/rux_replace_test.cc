// Tests of replacing a file whole or not at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "rux.h"
#include "test_util.h"

namespace {

class RuxReplace : public TempDirTest {};

// The names in the current directory.
std::set<std::string> dir_names() {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(".")) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

const int open_flags[] = {0, RUX_REPLACE_NAMED};

#if !defined(_WIN32)
// Opens "m", writes text and closes; nonzero when all of that succeeded.
int replace_with(const char *text, int flags) {
    Rux_Replace replace;
    if (!Rux_Replace_Open(&replace, "m", flags)) {
        return 0;
    }
    (void)std::fputs(text, replace.stream);
    return Rux_Replace_Close(&replace);
}

// Whether the current directory's file system gives unnamed files.
bool unnamed_files_here() {
#if defined(O_TMPFILE)
    const int fd = open(".", O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) {
        (void)close(fd);
        return true;
    }
#endif
    return false;
}

// While set, the system's randomness gives zeros, so that every temporary
// name a replacement tries is the one name ".m.AAAAAA".
bool random_gives_zeros = false;
#endif

}  // namespace

#if !defined(_WIN32)
// Stands in for the C library's getrandom in the library's calls too.
extern "C" __attribute__((visibility("default"))) ssize_t getrandom(
    void *buffer, size_t length, unsigned flags) {
    if (random_gives_zeros) {
        std::memset(buffer, 0, length);
        return static_cast<ssize_t>(length);
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}
#endif

TEST_F(RuxReplace, OldFileStaysUntilTheCloseAndNothingElseRemains) {
    for (const int flags : open_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "old\n");
        Rux_Replace replace;
        ASSERT_TRUE(Rux_Replace_Open(&replace, "m", flags));
        EXPECT_FALSE(replace.in_place);
        (void)std::fputs("new\n", replace.stream);
        (void)std::fflush(replace.stream);
        EXPECT_EQ("old\n", read_file("m"));
        if (flags & RUX_REPLACE_NAMED) {
            // The temporary name is hidden beside the file.
            ASSERT_EQ(2u, dir_names().size());
            EXPECT_EQ(0u, std::string(replace.temp_name).rfind(".m.", 0));
        }
        EXPECT_TRUE(Rux_Replace_Close(&replace));
        EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

TEST_F(RuxReplace, DirectoryNameFailsAndStays) {
    std::filesystem::create_directory("m");
    Rux_Replace replace;
    EXPECT_FALSE(Rux_Replace_Open(&replace, "m", 0));
    EXPECT_STREQ("m", replace.error_name);
    EXPECT_NE(0, replace.error_number);
    EXPECT_TRUE(std::filesystem::is_directory("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

#if !defined(_WIN32)

TEST_F(RuxReplace, KeepsTheOldPermissionBitsOrTakesTheUmask) {
    for (const int flags : open_flags) {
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

// A menu past 2 GiB, whose size a 32-bit look at it could not hold, is
// replaced as any other. The old file is sparse, so it takes no room.
TEST_F(RuxReplace, FilePastTwoGibibytesIsReplaced) {
    write_file("m", "old\n");
    std::filesystem::resize_file("m", 3ULL << 30);
    Rux_Replace replace;
    ASSERT_TRUE(Rux_Replace_Open(&replace, "m", 0));
    EXPECT_FALSE(replace.in_place);
    (void)std::fputs("new\n", replace.stream);
    EXPECT_TRUE(Rux_Replace_Close(&replace));
    EXPECT_EQ("new\n", read_file("m"));
}

// Links and devices are what the user made of the name: written through.
TEST_F(RuxReplace, LinksAndDevicesAreWrittenInPlace) {
    write_file("target", "old\n");
    ASSERT_EQ(0, symlink("target", "m"));
    EXPECT_TRUE(replace_with("via symlink\n", 0));
    EXPECT_TRUE(std::filesystem::is_symlink("m"));
    EXPECT_EQ("via symlink\n", read_file("target"));

    ASSERT_EQ(0, std::remove("m"));
    ASSERT_EQ(0, link("target", "m"));
    EXPECT_TRUE(replace_with("via hard link\n", 0));
    EXPECT_EQ("via hard link\n", read_file("target"));

    ASSERT_EQ(0, std::remove("m"));
    ASSERT_EQ(0, symlink("/dev/null", "m"));
    EXPECT_TRUE(replace_with("gone\n", 0));
    EXPECT_EQ((std::set<std::string>{"m", "target"}), dir_names());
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
    Rux_Replace replace;
    if (Rux_Replace_Open(&replace, "m", flags)) {
        (void)std::fputs(std::string(20000, 'x').c_str(), replace.stream);
        if (!Rux_Replace_Close(&replace)) {
            std::fprintf(stderr, "%s: %s\n", replace.error_name,
                         replace.error_number == EFBIG ? "EFBIG" : "other");
        }
    }
    std::exit(0);
}

TEST_F(RuxReplace, FailedWriteKeepsTheOldFile) {
    for (const int flags : open_flags) {
        SCOPED_TRACE(flags);
        write_file("m", "old\n");
        EXPECT_EXIT(write_past_limit(flags), testing::ExitedWithCode(0),
                    "^m: EFBIG\n$");
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// Writes part of "m", then raises sig; a signal that dumps core leaves no
// core file behind.
static void write_then_raise(int sig, int flags) {
    struct rlimit no_core;
    no_core.rlim_cur = 0;
    no_core.rlim_max = 0;
    (void)setrlimit(RLIMIT_CORE, &no_core);
    Rux_Replace replace;
    if (Rux_Replace_Open(&replace, "m", flags)) {
        (void)std::fputs("partial", replace.stream);
        (void)std::fflush(replace.stream);
        (void)std::raise(sig);
    }
    std::exit(1);
}

// A signal during the write ends the process as the signal would, and
// takes the temporary file with it: every signal whose default ends the
// process, not only the usual three.
TEST_F(RuxReplace, SignalDuringTheWriteLeavesNothingBehind) {
    struct Signal_Case {
        int sig;
        int flags;
    };
    const Signal_Case cases[] = {
        {SIGINT, RUX_REPLACE_NAMED},
        {SIGTERM, RUX_REPLACE_NAMED},
        {SIGHUP, RUX_REPLACE_NAMED},
        {SIGQUIT, RUX_REPLACE_NAMED},
        {SIGALRM, RUX_REPLACE_NAMED},
        {SIGUSR1, RUX_REPLACE_NAMED},
        {SIGUSR2, RUX_REPLACE_NAMED},
        {SIGPIPE, RUX_REPLACE_NAMED},
        {SIGABRT, RUX_REPLACE_NAMED},
        {SIGXCPU, RUX_REPLACE_NAMED},
        {SIGRTMIN + 1, RUX_REPLACE_NAMED},
        {SIGTERM, 0},
        // Only an unnamed file leaves nothing after a kill that no handler
        // sees, where the file system has them.
        {SIGKILL, 0},
    };
    for (const Signal_Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sig << " " << c.flags);
        if (c.sig == SIGKILL && !unnamed_files_here()) {
            std::printf("no unnamed files here: SIGKILL not tried\n");
            continue;
        }
        write_file("m", "old\n");
        EXPECT_EXIT(write_then_raise(c.sig, c.flags),
                    testing::KilledBySignal(c.sig), "");
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// Under nohup the hang-up stays ignored while the file is written.
TEST_F(RuxReplace, IgnoredSignalStaysIgnored) {
    EXPECT_EXIT(
        {
            (void)std::signal(SIGHUP, SIG_IGN);
            Rux_Replace replace;
            if (Rux_Replace_Open(&replace, "m", RUX_REPLACE_NAMED)) {
                (void)std::raise(SIGHUP);
                (void)std::fputs("new\n", replace.stream);
                std::exit(Rux_Replace_Close(&replace) ? 0 : 1);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ("new\n", read_file("m"));
}

// Where the directory is gone, the run fails with that reason, at the open
// or, where an unnamed file can still be made there (tmpfs), at the close.
TEST_F(RuxReplace, DeletedDirectoryFailsWithItsReason) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(here / "gone");
    for (const int flags : open_flags) {
        SCOPED_TRACE(flags);
        Rux_Replace replace;
        if (Rux_Replace_Open(&replace, "m", flags)) {
            (void)std::fputs("new\n", replace.stream);
            EXPECT_FALSE(Rux_Replace_Close(&replace));
            EXPECT_STREQ("m", replace.error_name);
        }
        EXPECT_EQ(ENOENT, replace.error_number);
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

// Opens "m" as an ordinary user after making it mode; exits 0 where the
// open failed as an in-place open would and left the file as it was.
static void open_protected(mode_t mode, int flags) {
    become_ordinary_user();
    write_file("m", "old\n");
    if (chmod("m", mode) != 0) {
        std::exit(3);
    }
    Rux_Replace replace;
    const int opened = Rux_Replace_Open(&replace, "m", flags);
    struct stat file_stat;
    std::exit(!opened && replace.error_number == EACCES &&
                      std::string(replace.error_name) == "m" &&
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
    for (const int flags : open_flags) {
        for (const mode_t mode : modes) {
            SCOPED_TRACE(testing::Message() << flags << " " << mode);
            EXPECT_EXIT(open_protected(mode, flags), testing::ExitedWithCode(0),
                        "");
        }
    }
}

// The new file is the old one's: owner, group and every bit, whoever runs
// the program and whatever group the directory hands out. Giving a file
// away takes root.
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
        {0, 0, 0640, 02775},  // a set-group-id directory of another group
        {65534, 0, 06755, 0755},
        {0, 65534, 02660, 0755},
    };
    for (const int flags : open_flags) {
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
            struct stat old_stat;
            ASSERT_EQ(0, stat("m", &old_stat));
            Rux_Replace replace;
            ASSERT_TRUE(Rux_Replace_Open(&replace, "m", flags));
            EXPECT_FALSE(replace.in_place);
            (void)std::fputs("new\n", replace.stream);
            EXPECT_TRUE(Rux_Replace_Close(&replace));
            struct stat new_stat;
            ASSERT_EQ(0, stat("m", &new_stat));
            EXPECT_EQ("new\n", read_file("m"));
            EXPECT_NE(old_stat.st_ino, new_stat.st_ino);
            EXPECT_EQ(c.uid, new_stat.st_uid);
            EXPECT_EQ(c.gid, new_stat.st_gid);
            EXPECT_EQ(c.mode, new_stat.st_mode & 07777);
            EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
        }
    }
    ASSERT_EQ(0, chmod(".", 0755));
}

// Extended attributes stay, and none comes that the old file lacked.
TEST_F(RuxReplace, KeepsTheOldAttributes) {
    write_file("m", "old\n");
    if (setxattr("m", "user.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    for (const int flags : open_flags) {
        SCOPED_TRACE(flags);
        EXPECT_TRUE(replace_with("new\n", flags));
        char value[16] = {};
        EXPECT_EQ(4, getxattr("m", "user.note", value, sizeof value));
        EXPECT_STREQ("kept", value);
        EXPECT_EQ("new\n", read_file("m"));
    }
    ASSERT_EQ(0, removexattr("m", "user.note"));
    EXPECT_TRUE(replace_with("plain\n", 0));
    EXPECT_GT(0, getxattr("m", "user.note", nullptr, 0));
}

// When every name tried is taken, the replacement fails with the reason,
// and the files under those names, which are others', stay.
TEST_F(RuxReplace, TakenTemporaryNamesStay) {
    write_file(".m.AAAAAA", "another run's\n");
    random_gives_zeros = true;
    Rux_Replace replace;
    const int opened = Rux_Replace_Open(&replace, "m", RUX_REPLACE_NAMED);
    random_gives_zeros = false;
    EXPECT_FALSE(opened);
    EXPECT_EQ(EEXIST, replace.error_number);
    EXPECT_EQ("another run's\n", read_file(".m.AAAAAA"));
}

#endif

#if defined(_WIN32)
// A viewer that holds the menu open, sharing its writing but not its
// deletion, lets the run write it in place after a short wait.
TEST_F(RuxReplace, HeldFileIsWrittenInPlace) {
    write_file("m", "old\n");
    const HANDLE reader =
        CreateFileW(L"m", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    Rux_Replace replace;
    ASSERT_TRUE(Rux_Replace_Open(&replace, "m", 0));
    (void)std::fputs("new\n", replace.stream);
    EXPECT_TRUE(Rux_Replace_Close(&replace));
    EXPECT_TRUE(replace.in_place);
    (void)CloseHandle(reader);
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A menu with a second name is written through both.
TEST_F(RuxReplace, HardLinkedFileIsWrittenThrough) {
    write_file("target", "old\n");
    ASSERT_TRUE(CreateHardLinkW(L"m", L"target", nullptr));
    Rux_Replace replace;
    ASSERT_TRUE(Rux_Replace_Open(&replace, "m", 0));
    EXPECT_TRUE(replace.in_place);
    (void)std::fputs("new\n", replace.stream);
    EXPECT_TRUE(Rux_Replace_Close(&replace));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("target"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
}
#endif
