// Tests of the line clean-up and of the three interface parse procedures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

// Once every kind has given its label, no later kind is tested: here the
// last transmitter block's value line, at the end of the file, is the
// receiver's attribute-name line, which a later test would take for one
// more receiver block.
TEST(LinkMenuSimplexIntfGet, LastLabelEndsTheTestsOfTheKinds) {
    const Proc_Run run = run_proc(link_menu_simplex_intf_get,
                                  block("receiver", "top.c", "rx7") +
                                      "\tattribute_name\t: transmitter\n"
                                      "\tgroup\t: Physical\n"
                                      "\tattribute_name\t: receiver");
    EXPECT_EQ(2u, run.labels.size());
    EXPECT_EQ("top.c: Port 7 (receiver)", run.labels.at(0));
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

// The second kind's test looks at what the first kind's block left in the
// buffer: a value line that is exactly the second kind's name line, as the
// last line of a file without a line end can be.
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
    // Each procedure's reading runs in a frame of its own, one deeper.
    for (const Case &c : cases) {
        const uint32_t depth = *rux_oe_fstack_size();
        (void)run_proc(c.proc, block("transmitter", "a", "b"));
        EXPECT_EQ(c.name, frame_name_at(depth));
        EXPECT_EQ(
            "link_menu_trx_blocks_read (obj_desc_file_ptr, "
            "link_info_ptr, kinds, kind_count)",
            frame_name_at(depth + 1));
        EXPECT_EQ(depth, *rux_oe_fstack_size());
    }
}

namespace {

// One interface parse procedure as the reading scenarios see it: the two
// attribute-name lines it is given as "@1" and "@2", and the text it puts
// after a label of each kind. A bus tap takes the first kind only; its "@2"
// is the receiver's name line, which it must ignore.
struct Reading_Proc {
    const char *name;
    Intf_Parse_Proc proc;
    const char *attribute[2];
    const char *suffix[2];
    bool takes_pair;
};

const Reading_Proc reading_procs[] = {
    {"bus_tap",
     link_menu_bus_tap_intf_get,
     {"\tattribute_name\t: transmitter", "\tattribute_name\t: receiver"},
     {"", ""},
     false},
    {"simplex",
     link_menu_simplex_intf_get,
     {"\tattribute_name\t: transmitter", "\tattribute_name\t: receiver"},
     {" (sender)", " (receiver)"},
     true},
    {"duplex",
     link_menu_duplex_intf_get,
     {"\tattribute_name\t: transmitter a", "\tattribute_name\t: transmitter b"},
     {"", ""},
     true},
};

// A label as the parser makes it, and the kind of block it came from.
struct Kind_Label {
    int kind;
    std::string label;
};

struct Reading_Want {
    std::vector<Kind_Label> labels;
    std::string rest;  // what is left unread
};

// A body in terms of "@1" and "@2", and what a procedure that takes a pair
// of kinds (simplex, duplex) and one that takes the first only (bus tap)
// make of it.
struct Reading_Case {
    const char *what;
    std::string body;
    Reading_Want pair;
    Reading_Want single;
};

std::string with_attributes(std::string text, const Reading_Proc &p) {
    for (int kind = 0; kind < 2; kind++) {
        const std::string mark = "@" + std::to_string(kind + 1);
        for (size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at)) {
            text.replace(at, mark.size(), p.attribute[kind]);
            at += std::strlen(p.attribute[kind]);
        }
    }
    return text;
}

// A block of the given kind (1 or 2) whose value names node n<k> and
// transceiver pt_<k>_<k>, and the label it gives.
std::string blk(int kind, int k) {
    const std::string n = std::to_string(k);
    return "@" + std::to_string(kind) + "\n\tgroup\t: Physical\n\tvalue\t: n" +
           n + ".pt_" + n + "_" + n + "\n";
}
Kind_Label lbl(int kind, int k) {
    const std::string n = std::to_string(k);
    return {kind - 1, "n" + n + ": Interface " + n + ", Port " + n};
}
// The label of a value line the parser cannot read: here always one of the
// attribute-name lines, which has no '.' and so no node name.
Kind_Label unparsed(int kind, const std::string &line) {
    return {kind - 1, ": Unable to parse transceiver name (" + line + ")"};
}

std::vector<Reading_Case> reading_cases() {
    const std::string long_filler(LINK_MENU_BUF_SIZE - 2, 'f');
    return {
        {"no attribute-name line", "Model name\t: m\nfiller\n", {}, {}},
        {"stop rules",
         blk(1, 1) + blk(1, 2) + blk(2, 3) + blk(1, 4),
         {{lbl(1, 1), lbl(1, 2), lbl(2, 3)}, blk(1, 4)},
         {{lbl(1, 1)}, blk(1, 2) + blk(2, 3) + blk(1, 4)}},
        {"second kind first",
         blk(2, 1) + blk(1, 2) + blk(1, 3),
         {{lbl(2, 1), lbl(1, 2)}, blk(1, 3)},
         {{lbl(1, 2)}, blk(1, 3)}},
        {"first kind only",
         blk(1, 1) + "filler\n" + blk(1, 2),
         {{lbl(1, 1), lbl(1, 2)}, ""},
         {{lbl(1, 1)}, "filler\n" + blk(1, 2)}},
        {"second kind only",
         blk(2, 1) + blk(2, 2),
         {{lbl(2, 1), lbl(2, 2)}, ""},
         {}},
        // The further reads keep the buffer at the end of the file.
        {"end of file after the name line",
         "@1\n",
         {{unparsed(1, "@1")}, ""},
         {{unparsed(1, "@1")}, ""}},
        {"end of file in the name line",
         "@1",
         {{unparsed(1, "@1")}, ""},
         {{unparsed(1, "@1")}, ""}},
        {"end of file after the first further read",
         "@1\n\tvalue\t: n5.pt_5_5\n",
         {{lbl(1, 5)}, ""},
         {{lbl(1, 5)}, ""}},
        // The second kind's test looks at what the first kind's block left.
        {"block ends at the second kind's name line",
         "@1\n\tgroup\t: Physical\n@2",
         {{unparsed(1, "@2"), unparsed(2, "@2")}, ""},
         {{unparsed(1, "@2")}, ""}},
        {"value line keeps its line end and matches nothing",
         "@1\n\tgroup\t: Physical\n@2\n" + blk(2, 6),
         {{unparsed(1, "@2"), lbl(2, 6)}, ""},
         {{unparsed(1, "@2")}, blk(2, 6)}},
        {"the first kind's test comes first and sees a fresh line",
         "@2\n\tgroup\t: Physical\n@1",
         {{unparsed(2, "@1")}, ""},
         {{unparsed(1, "@1")}, ""}},
        {"near misses", "@1 \n @1\n@1x\n@1\r\r\n@1\t\n", {{}, ""}, {{}, ""}},
        {"line ends that are cleaned off",
         "@1\r\n\tgroup\r\n\tvalue\t: n1.pt_1_1\r\n@2\r",
         {{lbl(1, 1), unparsed(2, "@2")}, ""},
         {{lbl(1, 1)}, "@2\r"}},
        // A line longer than a read takes comes in pieces.
        {"a piece of a long line is a line of its own",
         long_filler + "@1\n\tgroup\n\tvalue\t: n7.pt_7_7\n",
         {{lbl(1, 7)}, ""},
         {{lbl(1, 7)}, ""}},
        {"each piece is one of the further reads",
         "@1\n" + long_filler + "\tvalue\t: n8.pt_8_8\n" + blk(2, 9),
         {{lbl(1, 8), lbl(2, 9)}, ""},
         {{lbl(1, 8)}, blk(2, 9)}},
    };
}

}  // namespace

// One table of scenarios, run against every procedure it applies to, so
// that the three procedures cannot drift apart unseen.
TEST(LinkMenuIntfGet, ReadingScenariosHoldForEveryProcedure) {
    for (const Reading_Case &c : reading_cases()) {
        for (const Reading_Proc &p : reading_procs) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.what);
            const Reading_Want &want = p.takes_pair ? c.pair : c.single;
            Labels want_labels;
            for (const Kind_Label &k : want.labels) {
                want_labels.push_back(with_attributes(k.label, p) +
                                      p.suffix[k.kind]);
            }
            const Proc_Run run = run_proc(p.proc, with_attributes(c.body, p));
            EXPECT_EQ(want_labels, run.labels);
            EXPECT_EQ(with_attributes(want.rest, p), run.rest);
        }
    }
}
