// rux_replace: writing a file so that it is replaced whole or not at all:
// the checks of the call and the temporary names that both systems' halves
// share.
#include "rux_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rux.h"
#include "rux_private.h"

// The random letters and digits that end a temporary file's name.
#define RUX_REPLACE_SUFFIX_SIZE 6

Rux_Replace_Plan rux_replace_fail(Rux_Replace_Error *error, int writing,
                                  const char *name, int number) {
    error->writing = writing;
    error->number = number != 0 ? number : EIO;
    rux_copy_out(rux_view_of(name), error->name);
    return RUX_REPLACE_FAIL;
}

void rux_replace_folder(const char *name, char *folder) {
    const size_t length = rux_folder_length(name);
    if (length == 0) {
        rux_copy_out(".", folder);
    } else {
        // The root keeps its slash; any other folder loses it.
        rux_copy_out(rux_view_first(name, length > 1 ? length - 1 : 1), folder);
    }
}

int rux_replace_temp_name(const char *name, char *temp) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t folder_length = rux_folder_length(name);
    unsigned char bytes[RUX_REPLACE_SUFFIX_SIZE];

    if (!rux_replace_random(bytes, sizeof bytes)) {
        return 0;
    }
    // The name is shorter than RUX_BUF_SIZE, so two dots and the suffix fit.
    const int length = std::snprintf(temp, RUX_REPLACE_TEMP_SIZE, "%.*s.%s.",
                                     static_cast<int>(folder_length), name,
                                     name + folder_length);
    for (int i = 0; i < RUX_REPLACE_SUFFIX_SIZE; i++) {
        temp[length + i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    }
    temp[length + RUX_REPLACE_SUFFIX_SIZE] = '\0';
    return 1;
}

int Rux_Replace_Write(const char *name, const char *text, size_t size,
                      int flags, Rux_Replace_Error *error) {
    int written = 0;

    std::memset(error, 0, sizeof *error);
    if (name == nullptr || name[0] == '\0') {
        (void)rux_replace_fail(error, 0, "", ENOENT);
    } else if (std::strlen(name) >= RUX_BUF_SIZE) {
        (void)rux_replace_fail(error, 0, name, ENAMETOOLONG);
    } else {
        written = rux_replace_system_write(name, size > 0 ? text : "", size,
                                           flags, error);
    }
    return written;
}
