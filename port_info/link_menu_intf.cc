// link_menu_intf: the interface parse procedures, which find a link type's
// transmitter and receiver attribute blocks in a description and append one
// label per block, and the line clean-up they apply to each line.
//
// An attribute block is the attribute-name line, one line that is not
// looked at, and the value line that names the transceiver. Each procedure
// reads from a table of the attribute-name lines its link type seeks, one
// row per kind of transceiver: every block of a kind in the table adds a
// label, a kind's second block as well as its first, until every kind has
// given one; there the reading ends. The kinds are tested in the table's
// order on the same buffer, so a later kind's test sees what an earlier
// kind's block left there.
#include <cstdio>
#include <cstring>

#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"

// Every attribute-name line sought is LINK_MENU_ATTR_PREFIX and then a name
// that begins with 't' or 'r', and the clean-up only shortens a line from
// its end: a line that does not begin so skips the clean-up and the
// comparisons. The two single characters, the cheapest tests, come first.
// They and the prefix comparison may read past a short line's terminator,
// though never past the buffer, so every buffer given to this macro is
// initialised whole; a read never reaches the last byte, so even a failed
// one leaves a terminated text.
#define LINK_MENU_ATTR_PREFIX "\tattribute_name\t: "
#define LINK_MENU_ATTR_PREFIX_LEN LINK_MENU_TEXT_LEN(LINK_MENU_ATTR_PREFIX)
#define LINK_MENU_MAY_NAME_TRX(line)                                          \
    ((line)[1] == LINK_MENU_ATTR_PREFIX[1] &&                                 \
     ((line)[LINK_MENU_ATTR_PREFIX_LEN] == 't' ||                             \
      (line)[LINK_MENU_ATTR_PREFIX_LEN] == 'r') &&                            \
     std::memcmp((line), LINK_MENU_ATTR_PREFIX, LINK_MENU_ATTR_PREFIX_LEN) == \
         0)

// Reads on from a block's attribute-name line, which line holds, to its value
// line: the next line is passed over and the one after it read into line.
// Gives nonzero when the value line was read. A read that meets the end of
// the file leaves line as it was, so that it then holds the last line there
// was: the attribute-name line as cleaned, or the line passed over. A block
// cut short so still gives its label, made from that line. After the end of
// the file no read gets a line, so the value line's read is left out once
// the first has failed.
#define LINK_MENU_VALUE_LINE_READ(line, file)                         \
    (std::fgets((line), LINK_MENU_BUF_SIZE - 1, (file)) != nullptr && \
     std::fgets((line), LINK_MENU_BUF_SIZE - 1, (file)) != nullptr)

// One kind of transceiver a procedure seeks: its attribute-name line, and
// what follows the parser's label in the label appended.
struct Link_Menu_Trx_Kind {
    const char *attr_line;
    const char *label_suffix;
};

// How many kinds a table holds.
#define LINK_MENU_KIND_COUNT(kinds) (sizeof(kinds) / sizeof((kinds)[0]))

// Only the last two places are looked at, and the second-to-last is tested
// whatever the last one held, so "ab\rc" loses its "c" as well.
void link_tl_crlf_remove(char *text) {
    const size_t n = std::strlen(text);

    if (n <= 1) {
        return;
    }
    if (text[n - 1] == '\r') {
        text[n - 1] = '\0';
    }
    if (text[n - 1] == '\n') {
        text[n - 1] = '\0';
    }
    if (text[n - 2] == '\n') {
        text[n - 2] = '\0';
    }
    if (text[n - 2] == '\r') {
        text[n - 2] = '\0';
    }
}

// The reading the three procedures share, over a table of kind_count kinds
// (fewer than an unsigned has bits): kinds_in holds one bit per kind in the
// table's order, and the reading ends once every bit is set or the file
// ends. A kind's later blocks add labels of their own until then.
static void link_menu_trx_blocks_read(std::FILE *obj_desc_file_ptr,
                                      Link_Info *link_info_ptr,
                                      const Link_Menu_Trx_Kind *kinds,
                                      size_t kind_count) {
    RUX_FSTACK_OPEN(
        "link_menu_trx_blocks_read (obj_desc_file_ptr, link_info_ptr, kinds, "
        "kind_count)");
    const unsigned all_kinds = (1u << kind_count) - 1u;
    char line_buf[LINK_MENU_BUF_SIZE] = {};
    char label_buf[LINK_MENU_BUF_SIZE] = {};
    char decorated_buf[LINK_MENU_BUF_SIZE] = {};
    unsigned kinds_in = 0;

    while (kinds_in != all_kinds && std::fgets(line_buf, LINK_MENU_BUF_SIZE - 1,
                                               obj_desc_file_ptr) != nullptr) {
        RUX_FSTACK_ENTER();
        if (LINK_MENU_MAY_NAME_TRX(line_buf)) {
            RUX_FSTACK_ENTER();
            link_tl_crlf_remove(line_buf);
            for (size_t kind = 0; kind < kind_count && kinds_in != all_kinds;
                 kind++) {
                RUX_FSTACK_ENTER();
                if (Rux_String_Equal(line_buf, kinds[kind].attr_line)) {
                    RUX_FSTACK_ENTER();
                    (void)LINK_MENU_VALUE_LINE_READ(line_buf,
                                                    obj_desc_file_ptr);
                    link_menu_trx_name_parse(line_buf, label_buf);
                    (void)std::snprintf(decorated_buf, sizeof decorated_buf,
                                        "%s%s", label_buf,
                                        kinds[kind].label_suffix);
                    Rux_Textlist_Append(link_info_ptr->intf_list, decorated_buf,
                                        -1);
                    kinds_in |= 1u << kind;
                    RUX_FSTACK_LEAVE();
                }
                RUX_FSTACK_LEAVE();
            }
            RUX_FSTACK_LEAVE();
        }
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return;
}

// Only the first transmitter block counts: its label ends the reading.
void link_menu_bus_tap_intf_get(std::FILE *obj_desc_file_ptr,
                                Link_Info *bus_tap_link_info_ptr) {
    RUX_FSTACK_OPEN(
        "link_menu_bus_tap_intf_get (obj_desc_file_ptr, "
        "bus_tap_link_info_ptr)");
    static const Link_Menu_Trx_Kind kinds[] = {
        {LINK_MENU_ATTR_PREFIX "transmitter", ""},
    };

    link_menu_trx_blocks_read(obj_desc_file_ptr, bus_tap_link_info_ptr, kinds,
                              LINK_MENU_KIND_COUNT(kinds));
    RUX_FSTACK_CLOSE();
    return;
}

// The receiver's test sees what a transmitter's block left in the buffer.
void link_menu_simplex_intf_get(std::FILE *obj_desc_file_ptr,
                                Link_Info *simplex_link_info_ptr) {
    RUX_FSTACK_OPEN(
        "link_menu_simplex_intf_get (obj_desc_file_ptr, "
        "simplex_link_info_ptr)");
    static const Link_Menu_Trx_Kind kinds[] = {
        {LINK_MENU_ATTR_PREFIX "transmitter", " (sender)"},
        {LINK_MENU_ATTR_PREFIX "receiver", " (receiver)"},
    };

    link_menu_trx_blocks_read(obj_desc_file_ptr, simplex_link_info_ptr, kinds,
                              LINK_MENU_KIND_COUNT(kinds));
    RUX_FSTACK_CLOSE();
    return;
}

// The two transmitters of a duplex link, their labels undecorated.
void link_menu_duplex_intf_get(std::FILE *obj_desc_file_ptr,
                               Link_Info *duplex_link_info_ptr) {
    RUX_FSTACK_OPEN(
        "link_menu_duplex_intf_get (obj_desc_file_ptr, "
        "duplex_link_info_ptr)");
    static const Link_Menu_Trx_Kind kinds[] = {
        {LINK_MENU_ATTR_PREFIX "transmitter a", ""},
        {LINK_MENU_ATTR_PREFIX "transmitter b", ""},
    };

    link_menu_trx_blocks_read(obj_desc_file_ptr, duplex_link_info_ptr, kinds,
                              LINK_MENU_KIND_COUNT(kinds));
    RUX_FSTACK_CLOSE();
    return;
}
