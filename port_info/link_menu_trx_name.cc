// link_menu_trx_name: the transceiver name parser, which turns the value
// line of an attribute block into the label a menu entry shows.
//
// A value line reads "<key>: <node name>.<transceiver name>" with its line
// end. The node name is what stands between the first ':' and the last '.';
// the last two '_'-fields of the transceiver name give the interface and
// the port. The forms are tried in a fixed order: interface and port (both
// fields integers), port only (the last field an integer, or a port number
// after "tx" or "rx"); when none fits, the unparsed form shows the two
// fields.
#include <cstdio>
#include <cstring>

#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"

// The letters in front of a transmitter's and a receiver's port number,
// tried in this order.
#define LINK_MENU_TX_TAG "tx"
#define LINK_MENU_RX_TAG "rx"

void link_menu_trx_name_parse(const char *obj_desc_trx_name, char *intf_str) {
    RUX_FSTACK_OPEN("link_menu_trx_name_parse (obj_desc_trx_name, intf_str)");
    static const char *const port_tags[] = {LINK_MENU_TX_TAG, LINK_MENU_RX_TAG};
    char value_line[LINK_MENU_BUF_SIZE];
    char trx_name[LINK_MENU_BUF_SIZE];
    char before_last_dot[LINK_MENU_BUF_SIZE];
    char after_first_colon[LINK_MENU_BUF_SIZE];
    char node_name[LINK_MENU_BUF_SIZE];
    char last_two_fields[LINK_MENU_BUF_SIZE];
    char head_field[LINK_MENU_BUF_SIZE];
    char tail_field[LINK_MENU_BUF_SIZE];
    int underscores = 0;
    int intf_num = 0;
    int port_num = 0;
    int head_is_int = 0;
    int tail_is_int = 0;
    int tail_is_tagged = 0;

    // The line end comes off first, so that no field, and no label, ever
    // holds it: a CR LF line reads as its LF twin, and the unparsed form
    // shows the two fields bare.
    Rux_Str_Strip_Line_End(obj_desc_trx_name, value_line);
    Rux_Str_Tail_Field(value_line, '.', trx_name);
    Rux_Str_Strip_Tail_Field(value_line, '.', before_last_dot);
    Rux_Str_Strip_Head_Fields(before_last_dot, ':', 1, after_first_colon);
    Rux_String_Strip_Leading_Spaces(after_first_colon, node_name);
    underscores = Rux_String_Char_Occurences(trx_name, '_');
    // With no '_' at all the count is -1, which keeps the whole name.
    Rux_Str_Strip_Head_Fields(trx_name, '_', underscores - 1, last_two_fields);
    Rux_Str_Head_Field(last_two_fields, '_', head_field);
    Rux_Str_Tail_Field(last_two_fields, '_', tail_field);

    // Each field is read once: a conversion that fails leaves its number as
    // it was. A last field that is no integer may be a tag and a port
    // number, read as "%d" would, but a missing digit or a value outside the
    // 32-bit range gives the unparsed form, not an undefined port.
    head_is_int = Rux_Str_To_Int(head_field, &intf_num);
    tail_is_int = Rux_Str_To_Int(tail_field, &port_num);
    for (size_t tag = 0; tag < sizeof port_tags / sizeof port_tags[0] &&
                         !tail_is_int && !tail_is_tagged;
         tag++) {
        RUX_FSTACK_ENTER();
        tail_is_tagged =
            Rux_String_Equal_Start(tail_field, port_tags[tag]) &&
            Rux_Str_Scan_Int(tail_field + std::strlen(port_tags[tag]),
                             &port_num);
        RUX_FSTACK_LEAVE();
    }
    if (head_is_int && tail_is_int) {
        RUX_FSTACK_ENTER();
        (void)std::snprintf(intf_str, LINK_MENU_BUF_SIZE,
                            "%s: Interface %d, Port %d", node_name, intf_num,
                            port_num);
        RUX_FSTACK_LEAVE();
    } else if (tail_is_int || tail_is_tagged) {
        RUX_FSTACK_ENTER();
        (void)std::snprintf(intf_str, LINK_MENU_BUF_SIZE, "%s: Port %d",
                            node_name, port_num);
        RUX_FSTACK_LEAVE();
    } else {
        RUX_FSTACK_ENTER();
        (void)std::snprintf(intf_str, LINK_MENU_BUF_SIZE,
                            "%s: Unable to parse transceiver name (%s)",
                            node_name, last_two_fields);
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return;
}
