// link_menu_read: the link info record, and the reading of a description's
// header lines up to the "Object name" line, where the link type's
// interface parse procedure takes over.
#include <cerrno>
#include <cstdio>

#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"

// The two header keys, each compared with the start of a line.
#define LINK_MENU_MODEL_KEY "Model name"
#define LINK_MENU_OBJECT_KEY "Object name"

Link_Info *link_menu_info_create(void) {
    RUX_FSTACK_OPEN("link_menu_info_create (void)");
    Link_Info *link_info_ptr =
        static_cast<Link_Info *>(Rux_Alloc_Memory(sizeof(Link_Info)));

    link_info_ptr->model_name = nullptr;
    link_info_ptr->obj_name = nullptr;
    link_info_ptr->intf_list = Rux_Textlist_Create();
    RUX_FSTACK_CLOSE();
    return link_info_ptr;
}

Link_Info *link_menu_obj_desc_read(const char *obj_desc_file,
                                   Intf_Parse_Proc intf_parse_proc) {
    RUX_FSTACK_OPEN("link_menu_obj_desc_read (obj_desc_file, intf_parse_proc)");
    char line_buf[LINK_MENU_BUF_SIZE] = {};
    char value_buf[LINK_MENU_BUF_SIZE] = {};
    Link_Info *link_info_ptr = link_menu_info_create();
    Link_Info *result = nullptr;
    std::FILE *desc_file = std::fopen(obj_desc_file, "r");
    int read_errno = errno;

    if (desc_file == nullptr) {
        RUX_FSTACK_ENTER();
        (void)Rux_Error_Print_Reason(
            1, LINK_MENU_ERROR_CONTEXT, "Cannot open the file", obj_desc_file,
            "to read. The file or the directory is read-protected.",
            obj_desc_file, read_errno);
        RUX_FSTACK_LEAVE();
    } else {
        RUX_FSTACK_ENTER();
        errno = 0;
        // A line longer than the buffer comes in pieces, and each piece is
        // tested as a line of its own. A header line without a word leaves
        // its field as it was: only a converted word is stored.
        while (std::fgets(line_buf, LINK_MENU_BUF_SIZE - 1, desc_file) !=
               nullptr) {
            RUX_FSTACK_ENTER();
            if (Rux_Str_Key_Word(line_buf, LINK_MENU_MODEL_KEY, value_buf)) {
                RUX_FSTACK_ENTER();
                Rux_Str_Dyn_Replace(&link_info_ptr->model_name, value_buf);
                RUX_FSTACK_LEAVE();
            }
            if (Rux_String_Equal_Start(line_buf, LINK_MENU_OBJECT_KEY)) {
                RUX_FSTACK_ENTER();
                if (Rux_Str_Key_Word(line_buf, LINK_MENU_OBJECT_KEY,
                                     value_buf)) {
                    RUX_FSTACK_ENTER();
                    Rux_Str_Dyn_Replace(&link_info_ptr->obj_name, value_buf);
                    RUX_FSTACK_LEAVE();
                }
                intf_parse_proc(desc_file, link_info_ptr);
                RUX_FSTACK_LEAVE();
                break;
            }
            RUX_FSTACK_LEAVE();
        }
        // The end of the file and a failed read look alike to fgets; only
        // the stream's error state tells them apart.
        read_errno = errno;
        if (std::ferror(desc_file)) {
            RUX_FSTACK_ENTER();
            (void)Rux_Error_Print_Reason(1, LINK_MENU_ERROR_CONTEXT,
                                         "Cannot read the file", obj_desc_file,
                                         nullptr, nullptr,
                                         read_errno != 0 ? read_errno : EIO);
            RUX_FSTACK_LEAVE();
        } else {
            RUX_FSTACK_ENTER();
            result = link_info_ptr;
            RUX_FSTACK_LEAVE();
        }
        (void)std::fclose(desc_file);
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return result;
}
