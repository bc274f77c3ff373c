// rux_fstack: the function-trace stack, its accessors and the texts of its
// imbalance reports.
#include "rux_fstack.h"

uint32_t RuxS_Fstack_Size = 0;
Fstack_Frame *RuxS_Fstack[RUX_FSTACK_SLOTS] = {};

// The frame records themselves; slot d mod RUX_FSTACK_SLOTS points at
// record d mod RUX_FSTACK_SLOTS once a frame has been pushed at depth d.
static Fstack_Frame fstack_data[RUX_FSTACK_SLOTS] = {};

const char *const RuxI_Package_String = "rux";
const char *const RuxS_Fstack_Std_Err_String =
    "Function trace stack out of balance: a called function returned "
    "without closing its frame:";
const char *const RuxS_Fstack_Abnml_Err_String =
    "Function trace stack out of balance: more frames were closed than "
    "opened.";

uint32_t *rux_oe_fstack_size(void) {
    return &RuxS_Fstack_Size;
}

Fstack_Frame **rux_oe_fstack(void) {
    return RuxS_Fstack;
}

Fstack_Frame *rux_oe_fstack_data(void) {
    return fstack_data;
}
