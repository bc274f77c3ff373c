// Tests of error reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "rux.h"

// Both streams are captured so that a stray write to standard output would show up as non-empty
// text. The last argument becomes the third indented line, after which the report ends.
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

// A null line is skipped both when the size is added up and when the text is copied, so it leaves
// no blank line and "second" follows the head directly.
TEST(RuxErrorPrint, LeavesOutNullLines) {
    testing::internal::CaptureStderr();
    (void)Rux_Error_Print(1, "rux", nullptr, "second", nullptr);
    EXPECT_EQ("rux: error 1\n    second\n",
              testing::internal::GetCapturedStderr());
}

// The code is written whole whatever its size, and the head line still ends
// where it should.
TEST(RuxErrorPrint, WritesAnyCodeWhole) {
    struct Code_Case {
        int code;
        const char *want;
    };
    // INT_MIN gives the longest code text: 8 characters of ": error ", 11 of number and the line
    // end make 20, which with the terminator fits the 24-byte buffer.
    const Code_Case cases[] = {
        {0, "rux: error 0\n    x\n"},
        {-12, "rux: error -12\n    x\n"},
        {INT_MAX, "rux: error 2147483647\n    x\n"},
        {INT_MIN, "rux: error -2147483648\n    x\n"},
    };
    for (const Code_Case &c : cases) {
        SCOPED_TRACE(c.code);
        testing::internal::CaptureStderr();
        (void)Rux_Error_Print(c.code, "rux", "x", nullptr, nullptr);
        EXPECT_EQ(c.want, testing::internal::GetCapturedStderr());
    }
}

TEST(RuxErrorPrintReason, AddsTheNameAndTheSystemsReason) {
    // Each text is copied at once: strerror may reuse one buffer.
    const std::string no_such_file = std::strerror(ENOENT);
    const std::string denied = std::strerror(EACCES);
    // One capture spans both calls, so the expected text is two reports in order. The second call
    // passes a null name, and its last line is the reason without a "name: " in front.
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

// An empty name is a name of nothing: the reason stands alone, as for a
// null one, with no colon in front of it.
TEST(RuxErrorPrintReason, EmptyNameGivesTheReasonAlone) {
    const std::string no_such_file = std::strerror(ENOENT);
    testing::internal::CaptureStderr();
    (void)Rux_Error_Print_Reason(1, "tavrik", "line", nullptr, nullptr, "",
                                 ENOENT);
    EXPECT_EQ("tavrik: error 1\n    line\n    " + no_such_file + "\n",
              testing::internal::GetCapturedStderr());
}

// A file that another run of the program holds reads as such, not as any
// system's reason.
TEST(RuxErrorPrintReason, HeldFileSaysAnotherRunHoldsIt) {
    testing::internal::CaptureStderr();
    (void)Rux_Error_Print_Reason(1, "tavrik", nullptr, nullptr, nullptr,
                                 "dorvex.ets", RUX_ERROR_HELD);
    EXPECT_EQ(
        "tavrik: error 1\n"
        "    dorvex.ets: Held by another run of the program\n",
        testing::internal::GetCapturedStderr());
}

// However long the name, the reason stays whole: a name that leaves it no
// room loses its middle, and keeps its start and the file's own name.
TEST(RuxErrorPrintReason, ShortensALongNameAndKeepsTheReasonWhole) {
    const std::string reason = std::strerror(ENOENT);
    const std::string line_end = ": " + reason;
    // The longest name that still fits uncut beside ": " and the reason. With a 25-character
    // reason this is 511 - 27 = 484.
    const size_t longest_whole = RUX_BUF_SIZE - 1 - line_end.size();
    const std::string head = "/srv/models/";
    const std::string tail = "/desc.txt";
    // The first three lengths straddle the point where shortening starts; 600 and 5000 are names
    // longer than the line buffer itself.
    const size_t lengths[] = {longest_whole - 1, longest_whole,
                              longest_whole + 1, 600, 5000};
    for (const size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string name =
            head + std::string(length - head.size() - tail.size(), 'm') + tail;
        testing::internal::CaptureStderr();
        (void)Rux_Error_Print_Reason(1, "tavrik", nullptr, nullptr, nullptr,
                                     name.c_str(), ENOENT);
        const std::string report = testing::internal::GetCapturedStderr();
        const std::string report_head = "tavrik: error 1\n    ";
        // These checks must stop the test on failure, because the substr below counts on the head
        // and the final line end being there.
        ASSERT_EQ(0u, report.rfind(report_head, 0));
        ASSERT_EQ('\n', report.back());
        const std::string line = report.substr(
            report_head.size(), report.size() - report_head.size() - 1);
        if (length <= longest_whole) {
            EXPECT_EQ(name + line_end, line);
        } else {
            // A shortened line fills the buffer exactly: with room for 484, the name keeps 240
            // characters, "..." and 241 more, and 484 + 27 = 511.
            EXPECT_EQ(size_t{RUX_BUF_SIZE - 1}, line.size());
            EXPECT_EQ(0u, line.rfind(head, 0));
            // Filler on both sides of the dots shows that the cut fell inside the middle, clear of
            // head and tail.
            EXPECT_NE(std::string::npos, line.find("m...m"));
            EXPECT_EQ(line.size() - line_end.size() - tail.size(),
                      line.rfind(tail + line_end));
        }
    }
}
