// Tests of text comparison, character counts and leading-blank removal.
#include <gtest/gtest.h>

#include <string>

#include "rux.h"

// Calls each string helper directly on short literal texts and checks its result. The tests share
// no state, so their order is free, and many inputs sit on an edge: null, empty, a limit of zero,
// or a text shorter than its prefix.
TEST(RuxStringEqual, ComparesWholeTexts) {
    EXPECT_TRUE(Rux_String_Equal("bus_tap", "bus_tap"));
    EXPECT_FALSE(Rux_String_Equal("bus_tap", "bus_ta"));
    EXPECT_FALSE(Rux_String_Equal("bus_ta", "bus_tap"));
    EXPECT_TRUE(Rux_String_Equal("", ""));
    // A null text has to compare as the empty one.
    EXPECT_TRUE(Rux_String_Equal(nullptr, ""));
}

TEST(RuxStringEqualLim, ComparesOnlyTheFirstCharacters) {
    EXPECT_TRUE(Rux_String_Equal_Lim("Model name\t: x", "Model name", 10));
    EXPECT_FALSE(Rux_String_Equal_Lim(" Model name", "Model name", 10));
    // "Model" ends inside the limit, so its terminator meets the space and the texts differ.
    EXPECT_FALSE(Rux_String_Equal_Lim("Model", "Model name", 10));
    EXPECT_TRUE(Rux_String_Equal_Lim("Modem", "Model", 4));
    // A limit of 0 returns 1 before either text is looked at.
    EXPECT_TRUE(Rux_String_Equal_Lim("a", "b", 0));
}

TEST(RuxStringEqualStart, LooksAtThePrefixOnly) {
    EXPECT_TRUE(Rux_String_Equal_Start("tx4", "tx"));
    EXPECT_TRUE(Rux_String_Equal_Start("tx", "tx"));
    EXPECT_FALSE(Rux_String_Equal_Start("t", "tx"));
    EXPECT_FALSE(Rux_String_Equal_Start("4tx", "tx"));
    EXPECT_TRUE(Rux_String_Equal_Start("anything", ""));
}

TEST(RuxStringCharOccurences, CountsEveryOccurrence) {
    EXPECT_EQ(0, Rux_String_Char_Occurences("", '_'));
    EXPECT_EQ(0, Rux_String_Char_Occurences("ant", '_'));
    EXPECT_EQ(3, Rux_String_Char_Occurences("q_r_0_12", '_'));
    EXPECT_EQ(2, Rux_String_Char_Occurences("__", '_'));
}

TEST(RuxStringStripLeadingSpaces, StripsTheCLocaleBlanksOnly) {
    struct Case {
        const char *in;
        const char *want;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\n\v\f\rtop.a", "top.a"},
        {"  top a ", "top a "},
        {"\xa0top", "\xa0top"},  // a non-breaking space is not a C blank
    };
    for (const Case &c : cases) {
        // PrintToString escapes control characters, so a failing case stays readable in the
        // message.
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        char out[RUX_BUF_SIZE];
        Rux_String_Strip_Leading_Spaces(c.in, out);
        EXPECT_STREQ(c.want, out);
    }
}
