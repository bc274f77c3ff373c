// Tests of the text list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rux.h"

namespace {

// An index outside the list gives "" here, just as an empty line would, because the found flag is
// dropped; tests that need the difference call Rux_Textlist_Line_Get themselves.
std::string line_at(const Rux_Textlist *list, int i) {
    char out[RUX_BUF_SIZE];
    (void)Rux_Textlist_Line_Get(list, i, out);
    return out;
}

}  // namespace

TEST(RuxTextlist, KeepsItsOwnCopiesInOrder) {
    Rux_Textlist *list = Rux_Textlist_Create();
    EXPECT_EQ(0, Rux_Textlist_Line_Count(list));

    char buf[RUX_BUF_SIZE] = "alpha: Port 0";
    Rux_Textlist_Append(list, buf, -1);
    std::strcpy(buf, "beta: Interface 1, Port 2");
    Rux_Textlist_Append(list, buf, -1);
    // Had the list kept the pointer instead of a copy, both lines would now read "overwritten".
    std::strcpy(buf, "overwritten");

    EXPECT_EQ(2, Rux_Textlist_Line_Count(list));
    EXPECT_EQ("alpha: Port 0", line_at(list, 0));
    EXPECT_EQ("beta: Interface 1, Port 2", line_at(list, 1));
}

TEST(RuxTextlist, InsertsBeforeAPositionInsideTheList) {
    Rux_Textlist *list = Rux_Textlist_Create();
    Rux_Textlist_Append(list, "b", -1);
    // Position 0 is below the count of 1, so "b" moves up to slot 1.
    Rux_Textlist_Append(list, "a", 0);
    // 99 is not below the count of 2, so the line goes to the end, as with -1.
    Rux_Textlist_Append(list, "c", 99);
    EXPECT_EQ(3, Rux_Textlist_Line_Count(list));
    EXPECT_EQ("a", line_at(list, 0));
    EXPECT_EQ("b", line_at(list, 1));
    EXPECT_EQ("c", line_at(list, 2));
}

TEST(RuxTextlist, LineGetStaysInsideTheCallersBuffer) {
    Rux_Textlist *list = Rux_Textlist_Create();
    const std::string exact(RUX_BUF_SIZE - 1, 'x');
    // Must stay longer than RUX_BUF_SIZE - 1, or no cut is tested.
    const std::string longer(3000, 'y');
    Rux_Textlist_Append(list, exact.c_str(), -1);
    Rux_Textlist_Append(list, longer.c_str(), -1);

    char guarded[RUX_BUF_SIZE + 16];
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_TRUE(Rux_Textlist_Line_Get(list, 0, guarded));
    EXPECT_EQ(exact, guarded);
    EXPECT_TRUE(Rux_Textlist_Line_Get(list, 1, guarded));
    EXPECT_EQ(longer.substr(0, RUX_BUF_SIZE - 1), guarded);
    // The terminator may take index RUX_BUF_SIZE - 1 at the latest; from here on the fill must
    // survive.
    for (size_t i = RUX_BUF_SIZE; i < sizeof guarded; i++) {
        EXPECT_EQ('#', guarded[i]);
    }
}

TEST(RuxTextlist, LineOutsideTheListIsEmpty) {
    Rux_Textlist *list = Rux_Textlist_Create();
    Rux_Textlist_Append(list, "only", -1);
    char out[RUX_BUF_SIZE] = "junk";
    EXPECT_FALSE(Rux_Textlist_Line_Get(list, 1, out));
    EXPECT_STREQ("", out);
    // Refilled so that the second call has to clear the buffer itself.
    std::strcpy(out, "junk");
    EXPECT_FALSE(Rux_Textlist_Line_Get(list, -1, out));
    EXPECT_STREQ("", out);
}
