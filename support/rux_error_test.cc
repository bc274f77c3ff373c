// Tests of error reports and of the end of the program.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "rux.h"

TEST(RuxErrorPrint, WritesOneReportToStandardErrorOnly) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, Rux_Error_Print(1, "tavrik", "Cannot open the file",
                                 "missing.txt", "to read."));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(
        "tavrik: error 1\n"
        "    Cannot open the file\n"
        "    missing.txt\n"
        "    to read.\n",
        testing::internal::GetCapturedStderr());
}

TEST(RuxErrorPrint, LeavesOutNullLines) {
    testing::internal::CaptureStderr();
    (void)Rux_Error_Print(1, "rux", nullptr, "second", nullptr);
    EXPECT_EQ("rux: error 1\n    second\n",
              testing::internal::GetCapturedStderr());
}

TEST(RuxErrorPrintReason, AddsTheNameAndTheSystemsReason) {
    // Each text is copied at once: strerror may reuse one buffer.
    const std::string no_such_file = std::strerror(ENOENT);
    const std::string denied = std::strerror(EACCES);
    testing::internal::CaptureStderr();
    (void)Rux_Error_Print_Reason(1, "tavrik", "Cannot open the file",
                                 "missing.txt", "to read.", "missing.txt",
                                 ENOENT);
    (void)Rux_Error_Print_Reason(1, "rux", "first", nullptr, nullptr, nullptr,
                                 EACCES);
    EXPECT_EQ(
        "tavrik: error 1\n"
        "    Cannot open the file\n"
        "    missing.txt\n"
        "    to read.\n"
        "    missing.txt: " +
            no_such_file +
            "\n"
            "rux: error 1\n"
            "    first\n"
            "    " +
            denied + "\n",
        testing::internal::GetCapturedStderr());
}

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
#endif
