// link_menu_table: which interface parse procedure reads which link type.
#include "link_menu.h"

const Link_Intf_Entry IpI_Link_Intf_Table[LINK_MENU_LINK_TYPES] = {
    {"duplex_link", link_menu_duplex_intf_get},
    {"simplex_link", link_menu_simplex_intf_get},
    {"bus_tap", link_menu_bus_tap_intf_get},
};
