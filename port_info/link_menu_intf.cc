// link_menu_intf: the interface parse procedures, which find a link type's
// transmitter and receiver attribute blocks in a description and append one
// label per block, and the line clean-up they apply to each line.
//
// An attribute block is the attribute-name line, one line that is not
// looked at, and the value line that names the transceiver.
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
// though never past the buffer, so every buffer given to this macro must be
// initialised whole.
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
// was: the attribute-name line as cleaned, or the line passed over. After the
// end of the file no read gets a line, so the value line's read is left out
// once the first has failed.
#define LINK_MENU_VALUE_LINE_READ(line, file)                         \
    (std::fgets((line), LINK_MENU_BUF_SIZE - 1, (file)) != nullptr && \
     std::fgets((line), LINK_MENU_BUF_SIZE - 1, (file)) != nullptr)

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

// Only the first transmitter block counts: its label ends the reading.
void link_menu_bus_tap_intf_get(std::FILE *obj_desc_file_ptr,
                                Link_Info *bus_tap_link_info_ptr) {
    RUX_FSTACK_OPEN(
        "link_menu_bus_tap_intf_get (obj_desc_file_ptr, "
        "bus_tap_link_info_ptr)");
    // Initialised whole: LINK_MENU_MAY_NAME_TRX may read past a short line's
    // terminator, and a read never reaches the last byte, so even a failed
    // one leaves a terminated text.
    char line_buf[LINK_MENU_BUF_SIZE] = {};
    char label_buf[LINK_MENU_BUF_SIZE] = {};

    while (std::fgets(line_buf, LINK_MENU_BUF_SIZE - 1, obj_desc_file_ptr) !=
           nullptr) {
        RUX_FSTACK_ENTER();
        if (LINK_MENU_MAY_NAME_TRX(line_buf)) {
            RUX_FSTACK_ENTER();
            link_tl_crlf_remove(line_buf);
            if (Rux_String_Equal(line_buf, "\tattribute_name\t: transmitter")) {
                RUX_FSTACK_ENTER();
                // A block cut short by the end of the file still gives its
                // label, made from the last line there was.
                if (!LINK_MENU_VALUE_LINE_READ(line_buf, obj_desc_file_ptr)) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                }
                link_menu_trx_name_parse(line_buf, label_buf);
                Rux_Textlist_Append(bus_tap_link_info_ptr->intf_list, label_buf,
                                    -1);
                RUX_FSTACK_LEAVE();
                break;
            }
            RUX_FSTACK_LEAVE();
        }
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return;
}

// A block of each kind adds a label until both kinds are in; the label that
// completes the pair ends the reading. The receiver test looks at what the
// transmitter branch left in the buffer.
void link_menu_simplex_intf_get(std::FILE *obj_desc_file_ptr,
                                Link_Info *simplex_link_info_ptr) {
    RUX_FSTACK_OPEN(
        "link_menu_simplex_intf_get (obj_desc_file_ptr, "
        "simplex_link_info_ptr)");
    // Initialised whole: LINK_MENU_MAY_NAME_TRX may read past a short line's
    // terminator, and a read never reaches the last byte, so even a failed
    // one leaves a terminated text.
    char line_buf[LINK_MENU_BUF_SIZE] = {};
    char label_buf[LINK_MENU_BUF_SIZE] = {};
    char decorated_buf[LINK_MENU_BUF_SIZE] = {};
    bool have_transmitter = false;
    bool have_receiver = false;

    while (std::fgets(line_buf, LINK_MENU_BUF_SIZE - 1, obj_desc_file_ptr) !=
           nullptr) {
        RUX_FSTACK_ENTER();
        if (LINK_MENU_MAY_NAME_TRX(line_buf)) {
            RUX_FSTACK_ENTER();
            link_tl_crlf_remove(line_buf);
            if (Rux_String_Equal(line_buf, "\tattribute_name\t: transmitter")) {
                RUX_FSTACK_ENTER();
                // A block cut short by the end of the file still gives its
                // label, made from the last line there was.
                if (!LINK_MENU_VALUE_LINE_READ(line_buf, obj_desc_file_ptr)) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                }
                link_menu_trx_name_parse(line_buf, label_buf);
                (void)std::snprintf(decorated_buf, sizeof decorated_buf,
                                    "%s (sender)", label_buf);
                Rux_Textlist_Append(simplex_link_info_ptr->intf_list,
                                    decorated_buf, -1);
                have_transmitter = true;
                if (have_receiver) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                    break;
                }
            }
            if (Rux_String_Equal(line_buf, "\tattribute_name\t: receiver")) {
                RUX_FSTACK_ENTER();
                // A block cut short by the end of the file still gives its
                // label, made from the last line there was.
                if (!LINK_MENU_VALUE_LINE_READ(line_buf, obj_desc_file_ptr)) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                }
                link_menu_trx_name_parse(line_buf, label_buf);
                (void)std::snprintf(decorated_buf, sizeof decorated_buf,
                                    "%s (receiver)", label_buf);
                Rux_Textlist_Append(simplex_link_info_ptr->intf_list,
                                    decorated_buf, -1);
                have_receiver = true;
                if (have_transmitter) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                    break;
                }
            }
            RUX_FSTACK_LEAVE();
        }
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return;
}

// As the simplex procedure, with the two transmitters of a duplex link and
// the labels appended undecorated.
void link_menu_duplex_intf_get(std::FILE *obj_desc_file_ptr,
                               Link_Info *duplex_link_info_ptr) {
    RUX_FSTACK_OPEN(
        "link_menu_duplex_intf_get (obj_desc_file_ptr, "
        "duplex_link_info_ptr)");
    // Initialised whole: LINK_MENU_MAY_NAME_TRX may read past a short line's
    // terminator, and a read never reaches the last byte, so even a failed
    // one leaves a terminated text.
    char line_buf[LINK_MENU_BUF_SIZE] = {};
    char label_buf[LINK_MENU_BUF_SIZE] = {};
    bool have_transmitter_a = false;
    bool have_transmitter_b = false;

    while (std::fgets(line_buf, LINK_MENU_BUF_SIZE - 1, obj_desc_file_ptr) !=
           nullptr) {
        RUX_FSTACK_ENTER();
        if (LINK_MENU_MAY_NAME_TRX(line_buf)) {
            RUX_FSTACK_ENTER();
            link_tl_crlf_remove(line_buf);
            if (Rux_String_Equal(line_buf,
                                 "\tattribute_name\t: transmitter a")) {
                RUX_FSTACK_ENTER();
                // A block cut short by the end of the file still gives its
                // label, made from the last line there was.
                if (!LINK_MENU_VALUE_LINE_READ(line_buf, obj_desc_file_ptr)) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                }
                link_menu_trx_name_parse(line_buf, label_buf);
                Rux_Textlist_Append(duplex_link_info_ptr->intf_list, label_buf,
                                    -1);
                have_transmitter_a = true;
                if (have_transmitter_b) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                    break;
                }
            }
            if (Rux_String_Equal(line_buf,
                                 "\tattribute_name\t: transmitter b")) {
                RUX_FSTACK_ENTER();
                // A block cut short by the end of the file still gives its
                // label, made from the last line there was.
                if (!LINK_MENU_VALUE_LINE_READ(line_buf, obj_desc_file_ptr)) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                }
                link_menu_trx_name_parse(line_buf, label_buf);
                Rux_Textlist_Append(duplex_link_info_ptr->intf_list, label_buf,
                                    -1);
                have_transmitter_b = true;
                if (have_transmitter_a) {
                    RUX_FSTACK_ENTER();
                    RUX_FSTACK_LEAVE();
                    break;
                }
            }
            RUX_FSTACK_LEAVE();
        }
        RUX_FSTACK_LEAVE();
    }
    RUX_FSTACK_CLOSE();
    return;
}
