// link_menu: the port-info utility's shared record, its procedure type and
// the operations that cross between the driver, the description reader, the
// interface parse procedures, the transceiver name parser and the writer.
#ifndef LINK_MENU_H
#define LINK_MENU_H

#include <cstdio>

#include "rux.h"

// Every line of a description, every label and every work text lives in a
// buffer of this size; a line is read with the limit LINK_MENU_BUF_SIZE - 1.
#define LINK_MENU_BUF_SIZE RUX_BUF_SIZE

// The name every report of the program carries at its head.
#define LINK_MENU_ERROR_CONTEXT "tavrik"

// The menu file, written in the current directory.
#define LINK_MENU_FILE_NAME "dorvex.ets"

// The length of a string literal, without its terminator.
#define LINK_MENU_TEXT_LEN(text) (sizeof(text) - 1)

// Rows of IpI_Link_Intf_Table.
#define LINK_MENU_LINK_TYPES 3

// What reading a description gives and writing the menu consumes.
struct Link_Info {
    char *model_name;         // "Model name" header value, or null
    char *obj_name;           // "Object name" header value, or null
    Rux_Textlist *intf_list;  // the labels, in the order found
};

/// An interface parse procedure: reads on in the open description from its
/// current position and appends one label per transceiver it finds.
typedef void (*Intf_Parse_Proc)(std::FILE *obj_desc_file_ptr,
                                Link_Info *link_info_ptr);

struct Link_Intf_Entry {
    const char *link_type_name;
    Intf_Parse_Proc intf_parse_proc;
};

/// "duplex_link", "simplex_link" and "bus_tap", in that order, with their
/// procedures.
extern const Link_Intf_Entry IpI_Link_Intf_Table[LINK_MENU_LINK_TYPES];

/// A new record with null names and an empty label list.
Link_Info *link_menu_info_create(void);

/// Reads the description at the path obj_desc_file up to its first "Object
/// name" line, then lets intf_parse_proc read the rest. Returns the filled
/// record, or null when the file could not be opened or read; that failure
/// has then been reported.
Link_Info *link_menu_obj_desc_read(const char *obj_desc_file,
                                   Intf_Parse_Proc intf_parse_proc);

/// Writes LINK_MENU_FILE_NAME in the current directory from the record. Returns
/// nonzero when the menu was written whole; a failure has been reported.
int link_menu_build(const Link_Info *link_info_ptr);

/// intf_str (LINK_MENU_BUF_SIZE bytes) receives the label of the transceiver
/// that the value line obj_desc_trx_name names, cut to LINK_MENU_BUF_SIZE - 1
/// characters. Every value line yields a label.
void link_menu_trx_name_parse(const char *obj_desc_trx_name, char *intf_str);

/// The interface parse procedures of the three link types.
void link_menu_bus_tap_intf_get(std::FILE *obj_desc_file_ptr,
                                Link_Info *bus_tap_link_info_ptr);
void link_menu_simplex_intf_get(std::FILE *obj_desc_file_ptr,
                                Link_Info *simplex_link_info_ptr);
void link_menu_duplex_intf_get(std::FILE *obj_desc_file_ptr,
                               Link_Info *duplex_link_info_ptr);

/// Cuts a line end off text in place, looking only at its last two places:
/// the text ends at the second-to-last place if that holds a CR or an LF,
/// else at the last place if that does, else it is unchanged.
void link_tl_crlf_remove(char *text);

#endif  // LINK_MENU_H
