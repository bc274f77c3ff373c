// Tests of the menu file writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "link_menu.h"
#include "rux_fstack.h"
#include "test_util.h"

namespace {

// Builds the record that link_menu_build takes, without reading a description. A null obj_name
// skips the replacement, so the field keeps the null that link_menu_info_create gave it; labels
// are appended in the order listed, which is the order their menu blocks are expected in.
Link_Info *info_with(const char *obj_name,
                     std::initializer_list<const char *> labels) {
    Link_Info *link_info_ptr = link_menu_info_create();
    if (obj_name != nullptr) {
        Rux_Str_Dyn_Replace(&link_info_ptr->obj_name, obj_name);
    }
    for (const char *label : labels) {
        Rux_Textlist_Append(link_info_ptr->intf_list, label, -1);
    }
    return link_info_ptr;
}

// The tests use dorvex.ets by its relative name, so a menu or directory left by one would reach
// the next if they shared a working directory.
class LinkMenuBuild : public TempDirTest {};

}  // namespace

TEST_F(LinkMenuBuild, WritesHeaderTitleAndOneBlockPerLabel) {
    // Taken before the call, because the frame is looked up at this depth after link_menu_build
    // has returned. info_with runs first, as the argument, and link_menu_info_create opens a frame
    // too, so the name found must be the later one.
    const uint32_t depth = *rux_oe_fstack_size();
    EXPECT_TRUE(link_menu_build(
        info_with("hub_link", {"alpha: Port 0", "beta: Interface 1, Port 2"})));
    EXPECT_EQ("link_menu_build (link_info_ptr)", frame_name_at(depth));
    EXPECT_EQ(text_file_bytes("File format: entry list\n"
                              "Menu type: list\n"
                              "Title: \"Connections for (hub_link)\"\n"
                              "\n"
                              "start_entry\n"
                              "    entry: \"alpha: Port 0\"\n"
                              "    sw_left: exec_file ./stub\n"
                              "end_entry\n"
                              "\n"
                              "start_entry\n"
                              "    entry: \"beta: Interface 1, Port 2\"\n"
                              "    sw_left: exec_file ./stub\n"
                              "end_entry\n"
                              "\n"),
              read_file("dorvex.ets"));
}

TEST_F(LinkMenuBuild, EmptyListAndNoObjectName) {
    // With no name the title keeps its empty parentheses, and with no labels the file ends after
    // the blank line that follows the title.
    EXPECT_TRUE(link_menu_build(info_with(nullptr, {})));
    EXPECT_EQ(text_file_bytes("File format: entry list\n"
                              "Menu type: list\n"
                              "Title: \"Connections for ()\"\n"
                              "\n"),
              read_file("dorvex.ets"));
}

TEST_F(LinkMenuBuild, LabelsGoInUnescapedAndReplaceTheOldMenu) {
    // The comparison is with the whole file, so old bytes left before or after the new menu would
    // fail it.
    write_file("dorvex.ets", std::string(5000, 'x'));
    // With its terminator this label fills LINK_MENU_BUF_SIZE exactly, so a writer that cut long
    // labels to less would show.
    const std::string label(LINK_MENU_BUF_SIZE - 1, 'q');
    EXPECT_TRUE(
        link_menu_build(info_with("o", {"a \"b\" \\c", label.c_str()})));
    EXPECT_EQ(text_file_bytes("File format: entry list\n"
                              "Menu type: list\n"
                              "Title: \"Connections for (o)\"\n"
                              "\n"
                              "start_entry\n"
                              "    entry: \"a \"b\" \\c\"\n"
                              "    sw_left: exec_file ./stub\n"
                              "end_entry\n"
                              "\n"
                              "start_entry\n"
                              "    entry: \"" +
                              label +
                              "\"\n"
                              "    sw_left: exec_file ./stub\n"
                              "end_entry\n"
                              "\n"),
              read_file("dorvex.ets"));
}

TEST_F(LinkMenuBuild, MenuThatCannotBeOpenedIsReported) {
    std::filesystem::create_directory("dorvex.ets");
    // The reason is the system's own for opening a directory to write.
    std::FILE *refused = std::fopen("dorvex.ets", "w");
    // Saved at once, since later library calls may change errno.
    const int open_errno = errno;
    EXPECT_EQ(nullptr, refused);
    if (refused != nullptr) {
        (void)std::fclose(refused);
    }
    // Capture starts after the trial open, so it holds only what link_menu_build reports.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(link_menu_build(info_with("o", {"a"})));
    EXPECT_EQ(
        "tavrik: error 1\n"
        "    Cannot open the file <vekt_dir>/<release>/models/std/utilities/"
        "port_info/dorvex.ets to write.\n"
        "    The file or the directory is write-protected, or\n"
        "    no disk space is left.\n"
        "    dorvex.ets: " +
            std::string(std::strerror(open_errno)) + "\n",
        testing::internal::GetCapturedStderr());
    // The failed build must leave what stood under the menu's name in place.
    EXPECT_TRUE(std::filesystem::is_directory("dorvex.ets"));
}
