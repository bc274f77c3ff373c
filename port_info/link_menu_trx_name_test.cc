// Tests of the transceiver name parser: value lines in, labels out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link_menu.h"
#include "rux_fstack.h"
#include "test_util.h"

namespace {

std::string parse(const std::string &value_line) {
    char label[LINK_MENU_BUF_SIZE];
    link_menu_trx_name_parse(value_line.c_str(), label);
    return label;
}

struct Parse_Case {
    const char *value_line;
    const char *label;
};

}  // namespace

TEST(LinkMenuTrxNameParse, GivesTheFiveForms) {
    const Parse_Case cases[] = {
        // Interface and port: both fields integers; only the last two count.
        {"\tvalue\t: top.node_a.pt_3_7\n", "top.node_a: Interface 3, Port 7"},
        {"\tvalue\t: N.q_r_0_12\n", "N: Interface 0, Port 12"},
        {"\tvalue\t: N.pt_007_-0\n", "N: Interface 7, Port 0"},
        // Port only: the head is not an integer, the tail is.
        {"\tvalue\t: N.pt_5\n", "N: Port 5"},
        {"\tvalue\t: N._5\n", "N: Port 5"},
        // The number after "tx" or "rx", as "%d" reads it.
        {"\tvalue\t: N.xv_tx4\n", "N: Port 4"},
        {"\tvalue\t: N.3_tx4\n", "N: Port 4"},
        {"\tvalue\t: N.xv_2_rx9\n", "N: Port 9"},
        {"\tvalue\t: N.a_rx-2\n", "N: Port -2"},
        {"\tvalue\t: N.a_tx5b\n", "N: Port 5"},
        {"\tvalue\t: N.a_tx 6\n", "N: Port 6"},
        {"\tvalue\t: N.a_txrx5\n",
         "N: Unable to parse transceiver name (a_txrx5)"},
        // No number, or one beyond 32 bits, after the letters: unparsed.
        {"\tvalue\t: N.a_txa\n", "N: Unable to parse transceiver name (a_txa)"},
        {"\tvalue\t: N.a_rx\n", "N: Unable to parse transceiver name (a_rx)"},
        {"\tvalue\t: N.a_tx2147483648\n",
         "N: Unable to parse transceiver name (a_tx2147483648)"},
        {"\tvalue\t: N.a_tx2147483647\n", "N: Port 2147483647"},
        // Unparsed: nothing fits; the two fields show without the line end.
        {"\tvalue\t: N.xv_3_b\n", "N: Unable to parse transceiver name (3_b)"},
        {"\tvalue\t: N.ant_main\n",
         "N: Unable to parse transceiver name (ant_main)"},
        {"\tvalue\t: N.ant\n", "N: Unable to parse transceiver name (ant)"},
        {"\tvalue\t: N.pt_3_2147483648\n",
         "N: Unable to parse transceiver name (3_2147483648)"},
    };
    for (const Parse_Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.value_line)));
        EXPECT_EQ(c.label, parse(c.value_line));
    }
}

TEST(LinkMenuTrxNameParse, NodeNameIsBetweenFirstColonAndLastDot) {
    const Parse_Case cases[] = {
        {"\tvalue\t: top.sub.node_a.pt_1_2\n",
         "top.sub.node_a: Interface 1, Port 2"},
        {"\tvalue\t: top_x.node_y.pt_1_2\n",
         "top_x.node_y: Interface 1, Port 2"},
        {"\tvalue\t:  \t.pt_3_7\n", ": Interface 3, Port 7"},
        {"\tvalue\t: a:b c.pt_3_7\n", "a:b c: Interface 3, Port 7"},
        {"\tvalue\t:top.n.pt_3_7\n", "top.n: Interface 3, Port 7"},
        // No ':' before the last dot, or no dot at all: no node name.
        {"top.n.pt_3_7\n", ": Interface 3, Port 7"},
        {"\tvalue\t: ant\n",
         ": Unable to parse transceiver name (\tvalue\t: ant)"},
    };
    for (const Parse_Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.value_line)));
        EXPECT_EQ(c.label, parse(c.value_line));
    }
}

TEST(LinkMenuTrxNameParse, LineEndNeverReachesTheLabel) {
    for (const char *end : {"", "\n", "\r\n", "\r\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        EXPECT_EQ("top.a: Interface 3, Port 7",
                  parse(std::string("\tvalue\t: top.a.pt_3_7") + end));
        EXPECT_EQ("top.a: Unable to parse transceiver name (3_b)",
                  parse(std::string("\tvalue\t: top.a.xv_3_b") + end));
    }
}

TEST(LinkMenuTrxNameParse, LongLabelsAreCutToTheBuffer) {
    // A node name that leaves room for the rest of an interface-and-port
    // label alone gives a label that fills the buffer exactly.
    const std::string node(
        LINK_MENU_BUF_SIZE - 1 - std::strlen(": Interface 3, Port 7"), 'n');
    EXPECT_EQ(node + ": Interface 3, Port 7",
              parse("v: " + node + ".pt_3_7\n"));

    // The unparsed label of a value line as long as a read takes would be
    // far longer than the buffer.
    const std::string big_node(250, 'm');
    const std::string big_trx = "a_" + std::string(254, 'z');
    const std::string line = "v: " + big_node + "." + big_trx;
    ASSERT_EQ(size_t{LINK_MENU_BUF_SIZE - 2}, line.size());
    char guarded[LINK_MENU_BUF_SIZE + 16];
    std::memset(guarded, '#', sizeof guarded);
    link_menu_trx_name_parse(line.c_str(), guarded);
    const std::string full =
        big_node + ": Unable to parse transceiver name (" + big_trx + ")";
    EXPECT_EQ(full.substr(0, LINK_MENU_BUF_SIZE - 1), guarded);
    for (size_t i = LINK_MENU_BUF_SIZE; i < sizeof guarded; i++) {
        EXPECT_EQ('#', guarded[i]);
    }
}

TEST(LinkMenuTrxNameParse, FrameCountsEachCall) {
    const uint32_t depth = *rux_oe_fstack_size();
    (void)parse("v: a.pt_1_2\n");
    const Fstack_Frame &frame = rux_oe_fstack_data()[depth % RUX_FSTACK_SLOTS];
    const int32_t first = frame.call_ordinal;
    (void)parse("v: a.pt_1_2\n");
    (void)parse("v: a.pt_1_2\n");
    EXPECT_EQ("link_menu_trx_name_parse (obj_desc_trx_name, intf_str)",
              frame_name_at(depth));
    EXPECT_EQ(first + 2, frame.call_ordinal);
    EXPECT_EQ(depth, *rux_oe_fstack_size());
}
