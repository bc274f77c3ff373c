// Tests of error reports and of the end of the program.
#include <gtest/gtest.h>

#include <string>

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

TEST(RuxEndProgram, EndsWithStatusOne) {
    EXPECT_EXIT(Rux_End_Program(), testing::ExitedWithCode(1), "");
}
