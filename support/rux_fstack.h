// rux_fstack: the function-trace stack and the three operations that every
// traced function expands in place: frame open, line update, frame close.
#ifndef RUX_FSTACK_H
#define RUX_FSTACK_H

#include "rux.h"

// Slots in the ring of frames; the depth itself is not bounded by it.
#define RUX_FSTACK_SLOTS 1024

#ifdef __cplusplus
extern "C" {
#endif

/// One per traced function, shared by all its calls.
typedef struct Fstack_Func_Desc {
    const char *func_name;  // name and parameter names, "f (a, b)"
    int32_t call_count;     // entries so far; never reset
} Fstack_Func_Desc;

/// One per open activation of a traced function.
typedef struct Fstack_Frame {
    Fstack_Func_Desc *func_desc_ptr;
    int32_t call_ordinal;     // call_count just after this entry
    int32_t line_num;         // the source line the activation has reached
    uint32_t expected_depth;  // the depth just after this frame was pushed
} Fstack_Frame;

/// Frames pushed and not yet popped.
RUX_API extern uint32_t RuxS_Fstack_Size;
/// Slot d mod RUX_FSTACK_SLOTS points at the frame pushed at depth d.
RUX_API extern Fstack_Frame *RuxS_Fstack[RUX_FSTACK_SLOTS];

/// Context and first lines of the two imbalance reports.
RUX_API extern const char *const RuxI_Package_String;
RUX_API extern const char *const RuxS_Fstack_Std_Err_String;
RUX_API extern const char *const RuxS_Fstack_Abnml_Err_String;

/// The address of the depth, of slot 0 and of frame record 0.
RUX_API uint32_t *rux_oe_fstack_size(void);
RUX_API Fstack_Frame **rux_oe_fstack(void);
RUX_API Fstack_Frame *rux_oe_fstack_data(void);

#ifdef __cplusplus
}
#endif

// The body's first line: declares the function's descriptor and pushes its
// frame, recording the line above (the body's opening brace). The call
// count wraps rather than overflows.
#define RUX_FSTACK_OPEN(desc_text)                                   \
    static Fstack_Func_Desc rux_fs_desc = {desc_text, 0};            \
    const uint32_t rux_fs_depth = *rux_oe_fstack_size();             \
    Fstack_Frame *const rux_fs_frame =                               \
        &rux_oe_fstack_data()[rux_fs_depth % RUX_FSTACK_SLOTS];      \
    rux_oe_fstack()[rux_fs_depth % RUX_FSTACK_SLOTS] = rux_fs_frame; \
    *rux_oe_fstack_size() = rux_fs_depth + 1;                        \
    rux_fs_frame->func_desc_ptr = &rux_fs_desc;                      \
    rux_fs_desc.call_count = static_cast<int32_t>(                   \
        static_cast<uint32_t>(rux_fs_desc.call_count) + 1u);         \
    rux_fs_frame->call_ordinal = rux_fs_desc.call_count;             \
    rux_fs_frame->line_num = __LINE__ - 1;                           \
    rux_fs_frame->expected_depth = rux_fs_depth + 1

// Stands directly under an opening brace: records the brace's line.
#define RUX_FSTACK_ENTER()                     \
    do {                                       \
        rux_fs_frame->line_num = __LINE__ - 1; \
    } while (0)

// Stands directly above a closing brace or a break: records that line.
#define RUX_FSTACK_LEAVE()                     \
    do {                                       \
        rux_fs_frame->line_num = __LINE__ + 1; \
    } while (0)

// Stands directly before the function's only return. A depth other than the
// one this frame recorded means a callee left its frame open (deeper) or
// closed one frame too many (shallower): either is reported and ends the
// program. The expected depth is the open's own copy, which stays right
// even when more than RUX_FSTACK_SLOTS frames are open and the ring has
// reused this frame's record.
#define RUX_FSTACK_CLOSE()                                                   \
    do {                                                                     \
        const uint32_t rux_fs_expected = rux_fs_depth + 1;                   \
        const uint32_t rux_fs_now = *rux_oe_fstack_size();                   \
        if (rux_fs_expected != rux_fs_now) {                                 \
            if (rux_fs_expected < rux_fs_now) {                              \
                (void)Rux_Error_Print(                                       \
                    1, RuxI_Package_String, RuxS_Fstack_Std_Err_String,      \
                    rux_oe_fstack()[rux_fs_expected % RUX_FSTACK_SLOTS]      \
                        ->func_desc_ptr->func_name,                          \
                    nullptr);                                                \
            } else {                                                         \
                (void)Rux_Error_Print(1, RuxI_Package_String,                \
                                      RuxS_Fstack_Abnml_Err_String, nullptr, \
                                      nullptr);                              \
            }                                                                \
            Rux_End_Program();                                               \
        }                                                                    \
        *rux_oe_fstack_size() = *rux_oe_fstack_size() - 1;                   \
    } while (0)

#endif  // RUX_FSTACK_H
