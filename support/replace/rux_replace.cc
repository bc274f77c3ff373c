// rux_replace: writing a file so that it is replaced whole or not at all:
// the checks of the call, before the system's half takes the whole flow.
#include "rux_replace.h"

#include <cerrno>
#include <cstring>

#include "rux.h"

int Rux_Replace_Write(const char *name, const char *text, size_t size,
                      int flags, Rux_Replace_Error *error) {
    int written = 0;

    std::memset(error, 0, sizeof *error);
    if (name == nullptr || name[0] == '\0') {
        const Rux_Replace_Step step = rux_replace_failed(0, "", ENOENT);
        rux_replace_report(&step, error);
    } else if (std::strlen(name) >= RUX_BUF_SIZE) {
        const Rux_Replace_Step step = rux_replace_failed(0, name, ENAMETOOLONG);
        rux_replace_report(&step, error);
    } else {
        written = rux_replace_system_write(name, size > 0 ? text : "", size,
                                           flags, error);
    }
    return written;
}
