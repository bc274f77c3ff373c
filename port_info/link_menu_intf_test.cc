// Tests of the line clean-up and of the three interface parse procedures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link_menu.h"
#include "rux_fstack.h"
#include "test_util.h"

namespace {

struct Crlf_Case {
    const char *in;
    const char *want;
};

std::vector<std::string> labels_of(const Link_Info *link_info_ptr) {
    std::vector<std::string> labels;
    char buf[LINK_MENU_BUF_SIZE];
    for (int i = 0; i < Rux_Textlist_Line_Count(link_info_ptr->intf_list);
         i++) {
        (void)Rux_Textlist_Line_Get(link_info_ptr->intf_list, i, buf);
        labels.emplace_back(buf);
    }
    return labels;
}

// One attribute block: the name line, a line nobody looks at, the value.
std::string block(const std::string &attribute, const std::string &node,
                  const std::string &trx) {
    return "\tattribute_name\t: " + attribute + "\n\tgroup\t: Physical\n" +
           "\tvalue\t: " + node + "." + trx + "\n";
}

struct Proc_Run {
    std::vector<std::string> labels;
    std::string rest;  // what the procedure left unread
};

Proc_Run run_proc(Intf_Parse_Proc proc, const std::string &body) {
    Proc_Run run;
    std::FILE *stream = stream_of(body);
    if (stream == nullptr) {
        return run;
    }
    Link_Info *link_info_ptr = link_menu_info_create();
    proc(stream, link_info_ptr);
    run.labels = labels_of(link_info_ptr);
    int c = 0;
    while ((c = std::fgetc(stream)) != EOF) {
        run.rest += static_cast<char>(c);
    }
    (void)std::fclose(stream);
    return run;
}

using Labels = std::vector<std::string>;

}  // namespace

TEST(LinkTlCrlfRemove, CutsOnlyTheLastTwoPlaces) {
    const Crlf_Case cases[] = {
        {"", ""},           {"\n", "\n"},       {"\r", "\r"},
        {"\r\n", ""},       {"ab\n", "ab"},     {"ab\r\n", "ab"},
        {"ab\r", "ab"},     {"ab\n\r", "ab"},   {"ab\r\r", "ab"},
        {"ab\n\n", "ab"},   {"ab\rc", "ab"},    {"ab\nc", "ab"},
        {"a\rbc", "a\rbc"}, {"a\nbc", "a\nbc"}, {"a\r\n\n", "a\r"},
        {"abc", "abc"},
    };
    for (const Crlf_Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        char buf[LINK_MENU_BUF_SIZE];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        link_tl_crlf_remove(buf);
        EXPECT_STREQ(c.want, buf);
    }
}

TEST(LinkTlCrlfRemove, KeepsNoFrame) {
    const uint32_t depth = *rux_oe_fstack_size();
    const Fstack_Frame before = rux_oe_fstack_data()[depth];
    char buf[LINK_MENU_BUF_SIZE] = "x\r\n";
    link_tl_crlf_remove(buf);
    EXPECT_EQ(depth, *rux_oe_fstack_size());
    EXPECT_EQ(before.func_desc_ptr, rux_oe_fstack_data()[depth].func_desc_ptr);
    EXPECT_EQ(before.call_ordinal, rux_oe_fstack_data()[depth].call_ordinal);
}

TEST(LinkMenuBusTapIntfGet, TakesTheFirstTransmitterOnly) {
    const Proc_Run run = run_proc(
        link_menu_bus_tap_intf_get,
        "\tattribute_name\t: receiver\n\tx\n\tvalue\t: top.r.pt_9_9\n" +
            block("transmitter", "top.a", "pt_1_2") +
            block("transmitter", "top.b", "pt_3_4"));
    EXPECT_EQ((Labels{"top.a: Interface 1, Port 2"}), run.labels);
    EXPECT_EQ(block("transmitter", "top.b", "pt_3_4"), run.rest);
}

TEST(LinkMenuSimplexIntfGet, StopsOnceBothKindsAreIn) {
    const std::string fourth = block("transmitter", "top.d", "pt_4");
    const Proc_Run run =
        run_proc(link_menu_simplex_intf_get,
                 block("transmitter", "top.a", "pt_1") +
                     block("transmitter", "top.b", "pt_2") +
                     block("receiver", "top.c", "pt_3") + fourth);
    EXPECT_EQ((Labels{"top.a: Port 1 (sender)", "top.b: Port 2 (sender)",
                      "top.c: Port 3 (receiver)"}),
              run.labels);
    EXPECT_EQ(fourth, run.rest);
}

TEST(LinkMenuSimplexIntfGet, ReceiverFirstThenTheFirstTransmitter) {
    const Proc_Run run = run_proc(link_menu_simplex_intf_get,
                                  block("receiver", "top.c", "rx7") +
                                      block("transmitter", "top.a", "tx1") +
                                      block("transmitter", "top.b", "tx2"));
    EXPECT_EQ((Labels{"top.c: Port 7 (receiver)", "top.a: Port 1 (sender)"}),
              run.labels);
}

TEST(LinkMenuDuplexIntfGet, OneKindOnlyReadsToTheEnd) {
    const Proc_Run run =
        run_proc(link_menu_duplex_intf_get,
                 block("transmitter a", "n1", "pt_0_1") + "filler line\n" +
                     block("transmitter a", "n2", "pt_0_2"));
    EXPECT_EQ((Labels{"n1: Interface 0, Port 1", "n2: Interface 0, Port 2"}),
              run.labels);
    EXPECT_EQ("", run.rest);
}

TEST(LinkMenuIntfGet, AttributeNamesMatchOnlyWhole) {
    // Each body holds one near miss and nothing else.
    struct Case {
        Intf_Parse_Proc proc;
        const char *body;
        size_t labels;
    };
    const Case cases[] = {
        {link_menu_duplex_intf_get, "\tattribute_name\t: transmitter\n", 0},
        {link_menu_simplex_intf_get, "\tattribute_name\t: transmitter a\n", 0},
        {link_menu_bus_tap_intf_get, "\tattribute_name\t: transmitter \n", 0},
        {link_menu_bus_tap_intf_get, " \tattribute_name\t: transmitter\n", 0},
        {link_menu_bus_tap_intf_get, "\tattribute_name\t: transmitter\r\n", 1},
        {link_menu_simplex_intf_get, "\tattribute_name\t: receiver\r\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.body)));
        EXPECT_EQ(c.labels, run_proc(c.proc, c.body).labels.size());
    }
}

// At the end of the file the two further reads leave the buffer as it was:
// the parser then gets the cleaned attribute-name line as its value line.
TEST(LinkMenuIntfGet, BlockCutShortAtTheEndParsesTheNameLine) {
    EXPECT_EQ((Labels{": Unable to parse transceiver name "
                      "(\tattribute_name\t: transmitter)"}),
              run_proc(link_menu_bus_tap_intf_get,
                       "\tattribute_name\t: transmitter\n")
                  .labels);
    EXPECT_EQ(
        (Labels{"top.a: Port 3 (sender)"}),
        run_proc(link_menu_simplex_intf_get,
                 "\tattribute_name\t: transmitter\n\tvalue\t: top.a.pt_3\n")
            .labels);
}

// Step 5 tests what step 4 left: a value line that is exactly the second
// kind's name line, as the last line of a file without a line end can be.
TEST(LinkMenuDuplexIntfGet, SecondTestSeesTheFirstBlocksValueLine) {
    const Proc_Run run = run_proc(link_menu_duplex_intf_get,
                                  "\tattribute_name\t: transmitter a\nx\n"
                                  "\tattribute_name\t: transmitter b");
    const std::string label =
        ": Unable to parse transceiver name "
        "(\tattribute_name\t: transmitter b)";
    EXPECT_EQ((Labels{label, label}), run.labels);
}

TEST(LinkMenuIntfGet, FramesCarryTheirDescriptorTexts) {
    struct Case {
        Intf_Parse_Proc proc;
        const char *name;
    };
    const Case cases[] = {
        {link_menu_bus_tap_intf_get,
         "link_menu_bus_tap_intf_get (obj_desc_file_ptr, "
         "bus_tap_link_info_ptr)"},
        {link_menu_simplex_intf_get,
         "link_menu_simplex_intf_get (obj_desc_file_ptr, "
         "simplex_link_info_ptr)"},
        {link_menu_duplex_intf_get,
         "link_menu_duplex_intf_get (obj_desc_file_ptr, "
         "duplex_link_info_ptr)"},
    };
    for (const Case &c : cases) {
        const uint32_t depth = *rux_oe_fstack_size();
        (void)run_proc(c.proc, block("transmitter", "a", "b"));
        EXPECT_EQ(c.name, frame_name_at(depth));
        EXPECT_EQ(depth, *rux_oe_fstack_size());
    }
}
