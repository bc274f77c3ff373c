// Tests of the function-trace stack and of the frame operations that traced
// functions expand in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rux_fstack.h"

namespace {

// A traced function that calls another traced function and closes its
// frame properly.
int balanced_inner(int x) {
    RUX_FSTACK_OPEN("balanced_inner (x)");
    const int result = x + 1;
    RUX_FSTACK_CLOSE();
    return result;
}

int balanced_outer(int x) {
    RUX_FSTACK_OPEN("balanced_outer (x)");
    const int result = balanced_inner(x) * 2;
    RUX_FSTACK_CLOSE();
    return result;
}

// Returns without closing its frame: the caller's close must catch it.
void leaves_frame_open(void) {
    RUX_FSTACK_OPEN("link_menu_build (link_info_ptr)");
    (void)rux_fs_frame;
    return;
}

// Closes its frame twice: the caller's close finds the stack too shallow.
void closes_twice(void) {
    RUX_FSTACK_OPEN("closes_twice (void)");
    RUX_FSTACK_CLOSE();
    RUX_FSTACK_CLOSE();
    return;
}

void calls_leaves_frame_open(void) {
    RUX_FSTACK_OPEN("main (argc, argv)");
    leaves_frame_open();
    RUX_FSTACK_CLOSE();
    return;
}

void calls_closes_twice(void) {
    RUX_FSTACK_OPEN("main (argc, argv)");
    closes_twice();
    RUX_FSTACK_CLOSE();
    return;
}

// Records where the open, ENTER and LEAVE put the current line.
int brace_line = 0;
int open_line = 0;
int entered_line = 0;
int left_line = 0;

void records_lines(bool take_branch) {
    RUX_FSTACK_OPEN("records_lines (take_branch)");
    brace_line = __LINE__ - 2;
    open_line = rux_fs_frame->line_num;
    if (take_branch) {
        RUX_FSTACK_ENTER();
        entered_line = rux_fs_frame->line_num;
        RUX_FSTACK_LEAVE();
    }
    left_line = rux_fs_frame->line_num;
    RUX_FSTACK_CLOSE();
    return;
}

// Nests traced calls n deep, to run the depth past the ring's size.
uint32_t nest(int n) {
    RUX_FSTACK_OPEN("nest (n)");
    uint32_t deepest = *rux_oe_fstack_size();
    if (n > 0) {
        RUX_FSTACK_ENTER();
        deepest = nest(n - 1);
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return deepest;
}

// Nests traced calls n deep and, at the deepest, takes the depth that the
// record in the slot of depth look says its frame was pushed at.
uint32_t looked_expected_depth = 0;

void nest_and_look(int n, uint32_t look) {
    RUX_FSTACK_OPEN("nest_and_look (n, look)");
    if (n > 1) {
        RUX_FSTACK_ENTER();
        nest_and_look(n - 1, look);
        RUX_FSTACK_LEAVE();
    } else {
        RUX_FSTACK_ENTER();
        looked_expected_depth =
            rux_oe_fstack()[look % RUX_FSTACK_SLOTS]->expected_depth;
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return;
}

}  // namespace

// The counts never reset, so every check is a delta from where the test
// began.
class TraceStackTest : public testing::Test {
   protected:
    void SetUp() override {
        depth_ = *rux_oe_fstack_size();
    }
    Fstack_Frame &frame_at(uint32_t depth) {
        return rux_oe_fstack_data()[depth % RUX_FSTACK_SLOTS];
    }
    uint32_t depth_ = 0;
};

TEST_F(TraceStackTest, BalancedCallsLeaveTheDepthAsItWas) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(8, balanced_outer(3));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(depth_, *rux_oe_fstack_size());
    EXPECT_EQ(depth_, RuxS_Fstack_Size);
}

TEST_F(TraceStackTest, FramesRecordTheirFunctionDepthAndOrdinal) {
    (void)balanced_outer(1);
    const int32_t outer_before = frame_at(depth_).call_ordinal;
    const int32_t inner_before = frame_at(depth_ + 1).call_ordinal;
    (void)balanced_outer(1);
    (void)balanced_outer(1);

    const Fstack_Frame &outer = frame_at(depth_);
    const Fstack_Frame &inner = frame_at(depth_ + 1);
    EXPECT_STREQ("balanced_outer (x)", outer.func_desc_ptr->func_name);
    EXPECT_STREQ("balanced_inner (x)", inner.func_desc_ptr->func_name);
    EXPECT_EQ(depth_ + 1, outer.expected_depth);
    EXPECT_EQ(depth_ + 2, inner.expected_depth);
    EXPECT_EQ(outer_before + 2, outer.call_ordinal);
    EXPECT_EQ(inner_before + 2, inner.call_ordinal);
    EXPECT_EQ(outer.call_ordinal, outer.func_desc_ptr->call_count);
    EXPECT_EQ(&frame_at(depth_), rux_oe_fstack()[depth_ % RUX_FSTACK_SLOTS]);
    EXPECT_EQ(RuxS_Fstack, rux_oe_fstack());
}

// A call is the first of its function only in a process that has not run
// the function yet, whatever ran before in this one: the threadsafe style
// runs the statement in a new process, not in a copy of this one.
TEST(TraceStackDeathTest, FirstCallHasOrdinalOne) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint32_t depth = *rux_oe_fstack_size();
            records_lines(false);
            const Fstack_Frame &frame =
                rux_oe_fstack_data()[depth % RUX_FSTACK_SLOTS];
            std::exit(frame.call_ordinal == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(TraceStackTest, EnterAndLeaveRecordTheNeighbouringLines) {
    records_lines(true);
    EXPECT_EQ(brace_line, open_line);         // the body's opening brace
    EXPECT_EQ(brace_line + 4, entered_line);  // the if's opening brace
    EXPECT_EQ(brace_line + 8, left_line);     // the if's closing brace
}

TEST_F(TraceStackTest, RingWrapsWhileTheDepthKeepsCounting) {
    const uint32_t deepest = nest(RUX_FSTACK_SLOTS + 10);
    EXPECT_EQ(depth_ + RUX_FSTACK_SLOTS + 11, deepest);
    EXPECT_EQ(depth_, *rux_oe_fstack_size());
}

// The outermost open frame keeps its record while the ring has room for
// every open frame, and gives it up only to the frame one past the ring.
TEST_F(TraceStackTest, OutermostRecordLastsUntilTheRingIsFull) {
    nest_and_look(RUX_FSTACK_SLOTS, depth_);
    EXPECT_EQ(depth_ + 1, looked_expected_depth);
    nest_and_look(RUX_FSTACK_SLOTS + 1, depth_);
    EXPECT_EQ(depth_ + RUX_FSTACK_SLOTS + 1, looked_expected_depth);
}

TEST(TraceStackDeathTest, FrameLeftOpenIsReportedWithItsName) {
    EXPECT_EXIT(calls_leaves_frame_open(), testing::ExitedWithCode(1),
                "rux: error 1\n    Function trace stack out of balance: a "
                "called function returned without closing its frame:\n"
                "    link_menu_build \\(link_info_ptr\\)\n$");
}

TEST(TraceStackDeathTest, DoubleCloseIsReportedWithoutAName) {
    EXPECT_EXIT(calls_closes_twice(), testing::ExitedWithCode(1),
                "rux: error 1\n    Function trace stack out of balance: "
                "more frames were closed than opened.\n$");
}
