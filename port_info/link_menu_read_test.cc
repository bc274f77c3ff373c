// Tests of the link info record and of the description's header scan.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "link_menu.h"
#include "rux_fstack.h"
#include "test_util.h"

namespace {

// A stand-in interface parse procedure: counts its calls and keeps the
// line at which it found the stream.
int proc_calls = 0;
std::string proc_first_line;

void recording_proc(std::FILE *obj_desc_file_ptr, Link_Info *link_info_ptr) {
    char line_buf[LINK_MENU_BUF_SIZE] = {};
    proc_calls++;
    proc_first_line =
        std::fgets(line_buf, sizeof line_buf, obj_desc_file_ptr) != nullptr
            ? line_buf
            : "<end>";
    Rux_Textlist_Append(link_info_ptr->intf_list, "seen", -1);
}

std::string or_null(const char *s) {
    return s == nullptr ? "<null>" : s;
}

class LinkMenuObjDescRead : public TempDirTest {
   protected:
    void SetUp() override {
        TempDirTest::SetUp();
        proc_calls = 0;
        proc_first_line.clear();
    }
    const Link_Info *read(const std::string &bytes) {
        write_file("desc.txt", bytes);
        return link_menu_obj_desc_read("desc.txt", recording_proc);
    }
};

}  // namespace

TEST(LinkMenuInfoCreate, GivesAnEmptyRecord) {
    const uint32_t depth = *rux_oe_fstack_size();
    const Link_Info *link_info_ptr = link_menu_info_create();
    EXPECT_EQ(nullptr, link_info_ptr->model_name);
    EXPECT_EQ(nullptr, link_info_ptr->obj_name);
    EXPECT_EQ(0, Rux_Textlist_Line_Count(link_info_ptr->intf_list));
    EXPECT_EQ("link_menu_info_create (void)", frame_name_at(depth));
}

TEST_F(LinkMenuObjDescRead, TakesBothHeadersAndHandsOverOnce) {
    const uint32_t depth = *rux_oe_fstack_size();
    const Link_Info *info = read(
        "Model name\t: campus\nObject name\t: hub_link\nbody line\n"
        "Object name\t: second\n");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("link_menu_obj_desc_read (obj_desc_file, intf_parse_proc)",
              frame_name_at(depth));
    EXPECT_EQ("campus", or_null(info->model_name));
    EXPECT_EQ("hub_link", or_null(info->obj_name));
    EXPECT_EQ(1, proc_calls);
    EXPECT_EQ("body line\n", proc_first_line);
    EXPECT_EQ(1, Rux_Textlist_Line_Count(info->intf_list));
}

TEST_F(LinkMenuObjDescRead, HeaderCases) {
    struct Case {
        const char *bytes;
        const char *model_name;
        const char *obj_name;
        int calls;
    };
    const Case cases[] = {
        // The last "Model name" before the object name wins; one after it
        // is the procedure's to read.
        {"Model name\t: a\nModel name\t: b\nObject name\t: o\n", "b", "o", 1},
        {"Object name\t: o\nModel name\t: late\n", "<null>", "o", 1},
        // Any blanks, or none, around the colon; only the first word.
        {"Model name : m\nObject name:o\n", "m", "o", 1},
        {"Object name\t:\thub link\r\n", "<null>", "hub", 1},
        {"Model name\t: campus\r\nObject name\t: hub_link\r\n", "campus",
         "hub_link", 1},
        // A key after a blank is no header line.
        {" Model name\t: m\n\tObject name\t: o\n", "<null>", "<null>", 0},
        // A header without a word keeps the field as it was.
        {"Model name\t: m\nModel name\t:\nObject name\t:   \n", "m", "<null>",
         1},
        {"Model name\nObject names\t: o\n", "<null>", "<null>", 1},
        // No object name at all: the procedure never runs.
        {"", "<null>", "<null>", 0},
        {"Model name\t: m", "m", "<null>", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        proc_calls = 0;
        const Link_Info *info = read(c.bytes);
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(c.model_name, or_null(info->model_name));
        EXPECT_EQ(c.obj_name, or_null(info->obj_name));
        EXPECT_EQ(c.calls, proc_calls);
    }
}

// A line longer than a read takes comes in pieces; a piece that begins
// with a key is a header line of its own.
TEST_F(LinkMenuObjDescRead, LongLineIsReadInPieces) {
    const std::string filler(LINK_MENU_BUF_SIZE - 2, 'f');
    const Link_Info *info =
        read(filler + "Object name\t: piece\n" + "next line\n");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("piece", or_null(info->obj_name));
    EXPECT_EQ("next line\n", proc_first_line);

    // A header line as long as one read takes: its word ends with the read.
    const std::string key = "Object name\t: ";
    const std::string word(LINK_MENU_BUF_SIZE - 2 - key.size(), 'w');
    info = read(key + word + "tail\n");
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(word, or_null(info->obj_name));
    EXPECT_EQ("tail\n", proc_first_line);
}

TEST_F(LinkMenuObjDescRead, MissingFileIsReportedAndGivesNull) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, link_menu_obj_desc_read("no_such.txt", recording_proc));
    EXPECT_EQ(
        "tavrik: error 1\n"
        "    Cannot open the file\n"
        "    no_such.txt\n"
        "    to read. The file or the directory is read-protected.\n"
        "    no_such.txt: No such file or directory\n",
        testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, proc_calls);
}
