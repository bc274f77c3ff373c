// Tests of replacing a file whole or not at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#endif

}  // namespace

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

// A signal during the write ends the process as the signal would, and
// takes the temporary file with it.
TEST_F(RuxReplace, SignalDuringTheWriteLeavesNothingBehind) {
    struct Signal_Case {
        int sig;
        int flags;
    };
    const Signal_Case cases[] = {
        {SIGINT, RUX_REPLACE_NAMED},
        {SIGTERM, RUX_REPLACE_NAMED},
        {SIGHUP, RUX_REPLACE_NAMED},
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
        EXPECT_EXIT(
            {
                Rux_Replace replace;
                if (Rux_Replace_Open(&replace, "m", c.flags)) {
                    (void)std::fputs("partial", replace.stream);
                    (void)std::fflush(replace.stream);
                    (void)std::raise(c.sig);
                }
                std::exit(1);
            },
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

TEST_F(RuxReplace, DeletedDirectoryFailsWithItsReason) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(here / "gone");
    for (const int flags : open_flags) {
        SCOPED_TRACE(flags);
        Rux_Replace replace;
        EXPECT_FALSE(Rux_Replace_Open(&replace, "m", flags));
        EXPECT_EQ(ENOENT, replace.error_number);
        EXPECT_EQ(0u, std::string(replace.error_name).rfind(".m.", 0));
    }
    std::filesystem::current_path(here);
}

#endif
