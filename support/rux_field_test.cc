// Tests of field cutting and of the integer readings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "rux.h"

namespace {

// Unscoped, so an operation converts to int and streams into the failure trace as its number: HEAD
// shows as 0, STRIP_HEAD as 3.
enum Field_Op { HEAD, TAIL, STRIP_TAIL, STRIP_HEAD };

// Filled by position, both in the table and in the braced temporary of the buffer test, so the
// order of the members matters.
struct Field_Case {
    Field_Op op;
    const char *in;
    char sep;
    int count;  // for STRIP_HEAD only
    const char *want;
};

// The operations return nothing; the result is read from out, which must have room for
// RUX_BUF_SIZE bytes. The count reaches STRIP_HEAD alone, and the other rows carry 0 there.
void run_field_op(const Field_Case &c, char *out) {
    switch (c.op) {
    case HEAD:
        Rux_Str_Head_Field(c.in, c.sep, out);
        break;
    case TAIL:
        Rux_Str_Tail_Field(c.in, c.sep, out);
        break;
    case STRIP_TAIL:
        Rux_Str_Strip_Tail_Field(c.in, c.sep, out);
        break;
    case STRIP_HEAD:
        Rux_Str_Strip_Head_Fields(c.in, c.sep, c.count, out);
        break;
    }
}

}  // namespace

TEST(RuxStrFields, CutAtTheSeparator) {
    // Taking "q_r_0_12" with a count of 2 as an example: the first pass finds '_' at 1 and leaves
    // "r_0_12", the second again at 1 and leaves "0_12". With "a_b" the first pass leaves "b", the
    // second finds no '_' and the result is empty.
    const Field_Case cases[] = {
        // The first and last field; a text without the separator is its
        // own first and last field.
        {HEAD, "3_7", '_', 0, "3"},
        {HEAD, "a_b_c", '_', 0, "a"},
        {HEAD, "_7", '_', 0, ""},
        {HEAD, "ant", '_', 0, "ant"},
        {HEAD, "", '_', 0, ""},
        {TAIL, "top.node_a.pt_3_7", '.', 0, "pt_3_7"},
        {TAIL, "3_", '_', 0, ""},
        {TAIL, "ant", '_', 0, "ant"},
        // Without the last field: nothing is left when there is no sep.
        {STRIP_TAIL, "key: top.node_a.pt_3_7", '.', 0, "key: top.node_a"},
        {STRIP_TAIL, "a.", '.', 0, "a"},
        {STRIP_TAIL, "no dot here", '.', 0, ""},
        // Without the first n fields: n of 0 or below keeps the whole
        // text, fewer seps than n leave nothing.
        {STRIP_HEAD, "key: top.node_a", ':', 1, " top.node_a"},
        {STRIP_HEAD, "a:b:c", ':', 1, "b:c"},
        {STRIP_HEAD, "q_r_0_12", '_', 2, "0_12"},
        {STRIP_HEAD, "pt_5", '_', 0, "pt_5"},
        {STRIP_HEAD, "ant", '_', -1, "ant"},
        {STRIP_HEAD, "a_b", '_', 2, ""},
        {STRIP_HEAD, "no colon", ':', 1, ""},
        {STRIP_HEAD, "a:", ':', 1, ""},
    };
    for (const Field_Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.op << " " << testing::PrintToString(c.in) << " '"
                     << c.sep << "' " << c.count);
        char out[RUX_BUF_SIZE];
        run_field_op(c, out);
        EXPECT_STREQ(c.want, out);
    }
}

// Every operation writes into a caller's buffer of RUX_BUF_SIZE bytes: the
// guard bytes on either side must come back untouched whatever the input.
TEST(RuxStrFields, NeverWritePastTheCallersBuffer) {
    // The separator sits at index 300, so the tail cut gives the 209 b's and the head cut the 300
    // a's.
    const std::string long_text =
        std::string(300, 'a') + "_" + std::string(209, 'b');  // 510 characters
    // Holds no '_', so the head and tail cuts both yield the whole 5000 characters and rely on the
    // copy to shorten them.
    const std::string huge_text(5000, 'c');
    for (const std::string &text : {long_text, huge_text}) {
        for (Field_Op op : {HEAD, TAIL, STRIP_TAIL, STRIP_HEAD}) {
            // 32 guard bytes lie before the buffer and 32 behind it; out points past the first
            // group.
            char guarded[RUX_BUF_SIZE + 64];
            std::memset(guarded, '#', sizeof guarded);
            char *out = guarded + 32;
            // STRIP_TAIL cuts at 'c' because that keeps its result long: the last 'c' of the huge
            // text is at 4999, which leaves 4999 characters to be shortened. Cutting at '_' would
            // leave nothing. The count of 0 makes STRIP_HEAD pass the whole text on.
            run_field_op(
                {op, text.c_str(), op == STRIP_TAIL ? 'c' : '_', 0, ""}, out);
            // The '#' fill holds no zero byte, so the terminator found here is one that the
            // operation wrote.
            EXPECT_LE(std::strlen(out), size_t{RUX_BUF_SIZE - 1});
            for (int i = 0; i < 32; i++) {
                EXPECT_EQ('#', guarded[i]);
                EXPECT_EQ('#', guarded[32 + RUX_BUF_SIZE + i]);
            }
        }
        char out[RUX_BUF_SIZE];
        Rux_String_Strip_Leading_Spaces(text.c_str(), out);
        // Neither text starts with a space or ends in a line end, so this operation and the next
        // act as plain copies, cut to the buffer.
        EXPECT_EQ(text.substr(0, RUX_BUF_SIZE - 1), out);
        Rux_Str_Strip_Line_End(text.c_str(), out);
        EXPECT_EQ(text.substr(0, RUX_BUF_SIZE - 1), out);
    }
}

// The reading of a header line must give what the conversion it stands in
// for gives, so the C library's own sscanf is the expected result.
TEST(RuxStrKeyWord, ReadsAsTheKeyColonWordConversion) {
    // Longer than the buffer, so both readings have to cut the word, and at the same length.
    const std::string long_word = "Model name\t: " + std::string(600, 'w');
    const std::string inputs[] = {
        "Model name\t: campus\n",
        "Model name : m\n",
        "Model name:m",
        "Model name\t:\thub link\r\n",
        "Model name \t \v\f:\r\n word\tnext",
        "Model name\t: campus\r\n",
        "Model name\t:\n",
        "Model name\t:   \n",
        "Model name\t:",
        "Model name",
        "Model names\t: o\n",
        "Model name\t; m\n",
        " Model name\t: m\n",
        "Model nam",
        "",
        "Model name\t: caf\xc3\xa9\xa0x\n",
        long_word,
    };
    for (const std::string &in : inputs) {
        SCOPED_TRACE(testing::PrintToString(in));
        // Both buffers start with the same text, so a failed reading that still wrote something
        // shows up in the comparison of the two.
        char want[RUX_BUF_SIZE] = "left alone";
        char got[RUX_BUF_SIZE] = "left alone";
        // The tab in the format matches any run of blanks, even an empty one, which is why "Model
        // name:m" is read. The width 511 must stay RUX_BUF_SIZE - 1, or the long word would be cut
        // differently. The result is compared with 1 because input that ends before the word gives
        // EOF, not 0.
        const bool want_word =
            std::sscanf(in.c_str(), "Model name\t: %511s", want) == 1;
        EXPECT_EQ(want_word,
                  Rux_Str_Key_Word(in.c_str(), "Model name", got) != 0);
        EXPECT_STREQ(want, got);
    }
    char out[RUX_BUF_SIZE] = "left alone";
    // sscanf can't be given a null pointer, so this case has its expected results written out.
    EXPECT_EQ(0, Rux_Str_Key_Word(nullptr, "Model name", out));
    EXPECT_STREQ("left alone", out);
}

TEST(RuxStrStripLineEnd, RemovesTheWholeTrailingRun) {
    struct Case {
        const char *in;
        const char *want;
    };
    // Both characters are removed in whatever order they come, and the loop stops at the first
    // other one from the end: "a\rb\n" keeps its inner '\r'.
    const Case cases[] = {
        {"", ""},           {"\n", ""},           {"pt_3_7\n", "pt_3_7"},
        {"7\r\n", "7"},     {"7\r\r\n", "7"},     {"7\n\r", "7"},
        {"a\rb\n", "a\rb"}, {"no end", "no end"},
    };
    for (const Case &c : cases) {
        // Wrapped in a std::string so that the trace shows the text alone; a char pointer would
        // print its address too.
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        char out[RUX_BUF_SIZE];
        Rux_Str_Strip_Line_End(c.in, out);
        EXPECT_STREQ(c.want, out);
    }
}

TEST(RuxStrIsInteger, AcceptsASignAndDigitsThatFitInt32) {
    struct Case {
        const char *in;
        bool integer;
        int value;
    };
    // The limit is on the value, not on the number of digits, so leading zeros do no harm. In
    // "+-7" the '+' isn't stepped over, as no digit follows it, and the conversion then fails on
    // it.
    const Case cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"007", true, 7},
        {"+12", true, 12},
        {"-2", true, -2},
        {"-0", true, 0},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"000000000000002147483647", true, INT_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {" 7", false, 0},
        {"7 ", false, 0},
        // The line end fails the test: the parser takes it off first.
        {"7\n", false, 0},
        {"7\r\n", false, 0},
        {"7a", false, 0},
        {"0x7", false, 0},
        {"+-7", false, 0},
        {"-+7", false, 0},
        {"++7", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(c.integer, Rux_Str_Is_Integer(c.in) != 0);
        int value = 12345;
        EXPECT_EQ(c.integer, Rux_Str_To_Int(c.in, &value) != 0);
        // A refused text must leave the caller's variable alone. No accepted row has the value
        // 12345, so a missing write shows as well; the value column of a refused row isn't used.
        EXPECT_EQ(c.integer ? c.value : 12345, value);
    }
}

TEST(RuxStrScanInt, ReadsLikePercentDWithARangeCheck) {
    struct Case {
        const char *in;
        bool scanned;
        int value;
    };
    // Unlike the whole-text reading, characters after the number are ignored: "5b" gives 5. Blanks
    // are skipped before the sign but not after it, so "- 4" fails. A value out of range is
    // refused, where the behaviour of %d is undefined.
    const Case cases[] = {
        {"4", true, 4},
        {"5b", true, 5},
        {"-2", true, -2},
        {"+3x", true, 3},
        {" \t9", true, 9},
        {"0012", true, 12},
        {"2147483647", true, INT_MAX},
        {"-2147483648z", true, INT_MIN},
        {"2147483648", false, 0},
        {"", false, 0},
        {"a", false, 0},
        {"-", false, 0},
        {"- 4", false, 0},
        {"+-4", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        int value = 12345;
        EXPECT_EQ(c.scanned, Rux_Str_Scan_Int(c.in, &value) != 0);
        EXPECT_EQ(c.scanned ? c.value : 12345, value);
    }
}
