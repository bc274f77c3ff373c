// Tests of the program's start, the flush of its output and its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "rux.h"

TEST(RuxEndProgram, EndsWithStatusOne) {
    EXPECT_EXIT(Rux_End_Program(), testing::ExitedWithCode(1), "");
}

#if !defined(_WIN32)
// A closed standard stream must not become the next file opened, and
// writing to it must still fail.
static void open_with_stdout_closed(void) {
    (void)close(1);
    Rux_Start_Program();
    const int fd = open("opened_after_start", O_WRONLY | O_CREAT, 0600);
    std::exit(fd != 1 && write(1, "x", 1) == -1 ? 0 : 1);
}

TEST(RuxStartProgram, ClosedStreamIsNotTakenAndStaysUnwritable) {
    EXPECT_EXIT(open_with_stdout_closed(), testing::ExitedWithCode(0), "");
    (void)std::remove("opened_after_start");
}

// A report made with standard error closed at the start goes nowhere: the
// file opened next does not take the stream's number, and stays empty.
static void report_with_stderr_closed(void) {
    (void)close(2);
    Rux_Start_Program();
    const int fd = open("opened_after_start", O_RDWR | O_CREAT | O_TRUNC, 0600);
    (void)Rux_Error_Print(1, "tavrik", "Cannot write the file", nullptr,
                          nullptr);
    std::exit(fd > 2 && lseek(fd, 0, SEEK_END) == 0 ? 0 : 1);
}

TEST(RuxStartProgram, ReportsDoNotLandInAFileOpenedLater) {
    EXPECT_EXIT(report_with_stderr_closed(), testing::ExitedWithCode(0), "");
    (void)std::remove("opened_after_start");
}

static void flush_to(const char *path) {
    if (std::freopen(path, "w", stdout) == nullptr) {
        std::exit(2);
    }
    std::printf("Usage: lost\n");
    std::exit(Rux_Output_Flush("tavrik") ? 0 : 1);
}

TEST(RuxOutputFlush, ReportsWhatDidNotArrive) {
    EXPECT_EXIT(flush_to("/dev/full"), testing::ExitedWithCode(1),
                "^tavrik: error 1\n"
                "    Cannot write to standard output.\n"
                "    No space left on device\n$");
    EXPECT_EXIT(flush_to("/dev/null"), testing::ExitedWithCode(0), "^$");
}

// A flush that failed before, whose loss the caller did not look at, is
// reported by the next flush, even where that one has nothing left to lose.
static void flush_after_a_failed_one(void) {
    if (std::freopen("/dev/full", "w", stdout) == nullptr) {
        std::exit(2);
    }
    std::printf("Usage: lost\n");
    (void)std::fflush(stdout);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, fileno(stdout)) < 0) {
        std::exit(2);
    }
    std::exit(Rux_Output_Flush("tavrik") ? 0 : 1);
}

TEST(RuxOutputFlush, ReportsAnEarlierFailedFlush) {
    EXPECT_EXIT(flush_after_a_failed_one(), testing::ExitedWithCode(1),
                "^tavrik: error 1\n"
                "    Cannot write to standard output.\n"
                "    [^\n]+\n$");
}
#endif
