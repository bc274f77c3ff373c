// link_menu_build: the writer of the entry-list menu file "dorvex.ets", one
// entry per label, each with the same action line.
#include <cstdio>

#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"

// The menu goes to a temporary file that replaces "dorvex.ets" only once
// every write and the close succeeded, so a reader or a run beside this one
// sees a whole menu, the old or the new, and a failed run leaves the old
// one as it was. Where the user made "dorvex.ets" a link or a device, it is
// written through that instead.
int link_menu_build(const Link_Info *link_info_ptr) {
    RUX_FSTACK_OPEN("link_menu_build (link_info_ptr)");
    char label_buf[LINK_MENU_BUF_SIZE] = {};
    Rux_Replace menu_replace;
    int written = 0;

    if (!Rux_Replace_Open(&menu_replace, "dorvex.ets", 0)) {
        RUX_FSTACK_ENTER();
        (void)Rux_Error_Print_Reason(
            1, "tavrik",
            "Cannot open the file <vekt_dir>/<release>/models/std/utilities/"
            "port_info/dorvex.ets to write.",
            "The file or the directory is write-protected, or",
            "no disk space is left.", menu_replace.error_name,
            menu_replace.error_number);
        RUX_FSTACK_LEAVE();
    } else {
        RUX_FSTACK_ENTER();
        (void)std::fprintf(
            menu_replace.stream,
            "File format: entry list\n"
            "Menu type: list\n"
            "Title: \"Connections for (%s)\"\n\n",
            link_info_ptr->obj_name == nullptr ? "" : link_info_ptr->obj_name);
        // The list gives a label for each place it holds, and no more.
        for (int i = 0;
             Rux_Textlist_Line_Get(link_info_ptr->intf_list, i, label_buf);
             i++) {
            RUX_FSTACK_ENTER();
            (void)std::fprintf(menu_replace.stream,
                               "start_entry\n"
                               "    entry: \"%s\"\n"
                               "    sw_left: exec_file ./stub\n"
                               "end_entry\n\n",
                               label_buf);
            RUX_FSTACK_LEAVE();
        }
        written = Rux_Replace_Close(&menu_replace);
        if (!written) {
            RUX_FSTACK_ENTER();
            (void)Rux_Error_Print_Reason(
                1, "tavrik", "Cannot write the file dorvex.ets.", nullptr,
                nullptr, nullptr, menu_replace.error_number);
            RUX_FSTACK_LEAVE();
        }
    }
    RUX_FSTACK_CLOSE();
    return written;
}
