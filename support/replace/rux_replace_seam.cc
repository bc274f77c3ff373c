// rux_replace_seam: the helpers that both systems' halves of a replacement
// share: a step's report, the folder of a name as a report names it, and
// the temporary name beside a name.
#include <cstdio>

#include "rux.h"
#include "rux_private.h"
#include "rux_replace.h"

void rux_replace_report(const Rux_Replace_Step *step,
                        Rux_Replace_Error *error) {
    if (step->plan == RUX_REPLACE_FAIL) {
        error->writing = step->writing;
        error->number = step->reason;
        rux_copy_out(rux_view_of(step->name), error->name);
    }
}

void rux_replace_folder(const char *name, char *folder) {
    const size_t length = rux_folder_length(name);
    size_t kept = length > 1 ? length - 1 : length;
#if defined(_WIN32)
    const bool drive_or_its_root =
        length > 0 &&
        (name[length - 1] == ':' || (length == 3 && name[1] == ':'));
    if (drive_or_its_root) {
        kept = length;
    }
#endif
    if (length == 0) {
        rux_copy_out(".", folder);
    } else {
        rux_copy_out(rux_view_first(name, kept), folder);
    }
}

void rux_replace_temp_name(const char *name, const unsigned char *bytes,
                           char *temp) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t folder_length = rux_folder_length(name);

    // The name is shorter than RUX_BUF_SIZE, so two dots and the suffix fit.
    const int length = std::snprintf(temp, RUX_REPLACE_TEMP_SIZE, "%.*s.%s.",
                                     static_cast<int>(folder_length), name,
                                     name + folder_length);
    for (int i = 0; i < RUX_REPLACE_SUFFIX_SIZE; i++) {
        temp[length + i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    }
    temp[length + RUX_REPLACE_SUFFIX_SIZE] = '\0';
}
