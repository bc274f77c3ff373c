// link_menu_main: the port-info utility's entry point. It checks the command
// line, picks the interface parse procedure for the link type, reads the
// description and writes the menu, and chooses the exit status.
#include <cstdio>
#include <cstdlib>

#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"
#include "tiq.h"

int main(int argc, char *argv[]) {
    RUX_FSTACK_OPEN("main (argc, argv)");
    Intf_Parse_Proc intf_parse_proc = nullptr;
    Link_Info *link_info_ptr = nullptr;
    int row = 0;
    int exit_status = 1;

    // The process is readied first, then the model-access library, before
    // anything else happens, on the failing runs too.
    Rux_Start_Program();
    (void)Tiq_Init(2, 0, 0);
    if (argc < 5 || !Rux_String_Equal(argv[1], "obj_desc_file") ||
        !Rux_String_Equal(argv[3], "-link_type")) {
        RUX_FSTACK_ENTER();
        std::printf(
            "Usage: dorvex.tq.x obj_desc_file <object description file> "
            "-link_type <link type>\n");
        (void)Rux_Output_Flush(LINK_MENU_ERROR_CONTEXT);
        std::exit(1);
        RUX_FSTACK_LEAVE();
    }
    for (row = 0; row < LINK_MENU_LINK_TYPES; row++) {
        RUX_FSTACK_ENTER();
        if (Rux_String_Equal(IpI_Link_Intf_Table[row].link_type_name,
                             argv[4])) {
            RUX_FSTACK_ENTER();
            intf_parse_proc = IpI_Link_Intf_Table[row].intf_parse_proc;
            RUX_FSTACK_LEAVE();
            break;
        }
        RUX_FSTACK_LEAVE();
    }
    if (row == LINK_MENU_LINK_TYPES) {
        RUX_FSTACK_ENTER();
        std::printf(
            "Error: Unknown link type (%s).\n Unable to understand "
            "characteristic of link\n",
            argv[4]);
        (void)Rux_Output_Flush(LINK_MENU_ERROR_CONTEXT);
        std::exit(1);
        RUX_FSTACK_LEAVE();
    }
    // A description that could not be read leaves any existing menu alone;
    // only a menu written whole makes the run a success.
    link_info_ptr = link_menu_obj_desc_read(argv[2], intf_parse_proc);
    if (link_info_ptr != nullptr && link_menu_build(link_info_ptr)) {
        RUX_FSTACK_ENTER();
        exit_status = 0;
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return exit_status;
}
