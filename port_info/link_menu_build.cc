// link_menu_build: the writer of the entry-list menu file "dorvex.ets", one
// entry per label, each with the same action line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"

// A menu counts as written only when every write and the close succeeded:
// a full disk shows up as the stream's error state or as a failed close,
// not in the writes themselves, since the stream holds them back.
int link_menu_build(const Link_Info *link_info_ptr) {
    RUX_FSTACK_OPEN("link_menu_build (link_info_ptr)");
    char label_buf[LINK_MENU_BUF_SIZE] = {};
    const int label_count = Rux_Textlist_Line_Count(link_info_ptr->intf_list);
    std::FILE *menu_file = std::fopen("dorvex.ets", "w");
    int write_errno = 0;
    int written = 0;

    if (menu_file == nullptr) {
        RUX_FSTACK_ENTER();
        (void)Rux_Error_Print(
            1, "tavrik",
            "Cannot open the file <vekt_dir>/<release>/models/std/utilities/"
            "port_info/dorvex.ets to write.",
            "The file or the directory is write-protected, or",
            "no disk space is left.");
        RUX_FSTACK_LEAVE();
    } else {
        RUX_FSTACK_ENTER();
        errno = 0;
        (void)std::fprintf(
            menu_file,
            "File format: entry list\n"
            "Menu type: list\n"
            "Title: \"Connections for (%s)\"\n\n",
            link_info_ptr->obj_name == nullptr ? "" : link_info_ptr->obj_name);
        for (int i = 0; i < label_count; i++) {
            RUX_FSTACK_ENTER();
            (void)Rux_Textlist_Line_Get(link_info_ptr->intf_list, i, label_buf);
            (void)std::fprintf(menu_file,
                               "start_entry\n"
                               "    entry: \"%s\"\n"
                               "    sw_left: exec_file ./stub\n"
                               "end_entry\n\n",
                               label_buf);
            RUX_FSTACK_LEAVE();
        }
        written = std::fflush(menu_file) == 0 && !std::ferror(menu_file);
        write_errno = errno;
        if (std::fclose(menu_file) != 0 && written) {
            RUX_FSTACK_ENTER();
            written = 0;
            write_errno = errno;
            RUX_FSTACK_LEAVE();
        }
        if (!written) {
            RUX_FSTACK_ENTER();
            (void)Rux_Error_Print(
                1, "tavrik", "Cannot write the file dorvex.ets.",
                std::strerror(write_errno != 0 ? write_errno : EIO), nullptr);
            RUX_FSTACK_LEAVE();
        }
    }
    RUX_FSTACK_CLOSE();
    return written;
}
