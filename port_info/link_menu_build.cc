// link_menu_build: the writer of the entry-list menu file "dorvex.ets", one
// entry per label, each with the same action line.
#include <cstdio>
#include <cstring>

#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"

// The menu's head, with the object's name, and one entry, with a label.
#define LINK_MENU_HEAD_FORMAT   \
    "File format: entry list\n" \
    "Menu type: list\n"         \
    "Title: \"Connections for (%s)\"\n\n"
#define LINK_MENU_ENTRY_FORMAT        \
    "start_entry\n"                   \
    "    entry: \"%s\"\n"             \
    "    sw_left: exec_file ./stub\n" \
    "end_entry\n\n"
// What a format adds to the text put in it: all of it but the "%s".
#define LINK_MENU_FORMAT_SIZE(format) (sizeof(format) - 3)

// The whole menu is measured, formatted into one block and handed to the
// library, which replaces "dorvex.ets" with it whole, so a reader or a run
// beside this one sees a whole menu, the old or the new, and a failed run
// leaves the old one as it was. Where the user made "dorvex.ets" a link or
// a device, it is written through that instead.
int link_menu_build(const Link_Info *link_info_ptr) {
    RUX_FSTACK_OPEN("link_menu_build (link_info_ptr)");
    const char *const obj_name =
        link_info_ptr->obj_name == nullptr ? "" : link_info_ptr->obj_name;
    char label_buf[LINK_MENU_BUF_SIZE] = {};
    size_t size =
        LINK_MENU_FORMAT_SIZE(LINK_MENU_HEAD_FORMAT) + std::strlen(obj_name);
    Rux_Replace_Error menu_error;
    int written = 0;

    // The list gives a label for each place it holds, and no more.
    for (int i = 0;
         Rux_Textlist_Line_Get(link_info_ptr->intf_list, i, label_buf); i++) {
        RUX_FSTACK_ENTER();
        size += LINK_MENU_FORMAT_SIZE(LINK_MENU_ENTRY_FORMAT) +
                std::strlen(label_buf);
        RUX_FSTACK_LEAVE();
    }
    char *const menu_text = static_cast<char *>(Rux_Alloc_Memory(size + 1));
    size_t at = static_cast<size_t>(
        std::snprintf(menu_text, size + 1, LINK_MENU_HEAD_FORMAT, obj_name));
    for (int i = 0;
         Rux_Textlist_Line_Get(link_info_ptr->intf_list, i, label_buf); i++) {
        RUX_FSTACK_ENTER();
        at += static_cast<size_t>(std::snprintf(
            menu_text + at, size + 1 - at, LINK_MENU_ENTRY_FORMAT, label_buf));
        RUX_FSTACK_LEAVE();
    }
    written =
        Rux_Replace_Write(LINK_MENU_FILE_NAME, menu_text, size, 0, &menu_error);
    Rux_Free_Memory(menu_text);
    if (!written && !menu_error.writing) {
        RUX_FSTACK_ENTER();
        (void)Rux_Error_Print_Reason(
            1, LINK_MENU_ERROR_CONTEXT,
            "Cannot open the file <vekt_dir>/<release>/models/std/utilities/"
            "port_info/dorvex.ets to write.",
            "The file or the directory is write-protected, or",
            "no disk space is left.", menu_error.name, menu_error.number);
        RUX_FSTACK_LEAVE();
    } else if (!written) {
        RUX_FSTACK_ENTER();
        // A temporary file that stays is named, so that the user can remove
        // it; any other failure to write concerns the menu itself.
        const char *const stays =
            Rux_String_Equal(menu_error.name, LINK_MENU_FILE_NAME)
                ? nullptr
                : menu_error.name;
        (void)Rux_Error_Print_Reason(
            1, LINK_MENU_ERROR_CONTEXT,
            "Cannot write the file " LINK_MENU_FILE_NAME ".", nullptr, nullptr,
            stays, menu_error.number);
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return written;
}
