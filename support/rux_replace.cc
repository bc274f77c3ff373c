// rux_replace: writing a file so that it is replaced whole or not at all:
// the checks of the call and the temporary names that both systems' halves
// share.
#include "rux_replace.h"

#include <cerrno>
#include <cstdint>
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

// A suffix that two processes starting together still draw differently:
// the system's randomness, or where it has none a mix of what differs
// between them, the address of a stack variable and a counter.
static void random_suffix(char *out) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long counter = 0;
    unsigned char bytes[RUX_REPLACE_SUFFIX_SIZE];

    if (!rux_replace_random(bytes, sizeof bytes)) {
        unsigned long long state = reinterpret_cast<uintptr_t>(&out) ^
                                   (++counter * 0x9E3779B97F4A7C15ULL);
        for (unsigned char &byte : bytes) {
            state = (state ^ (state >> 29)) * 0xFF51AFD7ED558CCDULL;
            byte = static_cast<unsigned char>(state >> 24);
        }
    }
    for (int i = 0; i < RUX_REPLACE_SUFFIX_SIZE; i++) {
        out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    }
    out[RUX_REPLACE_SUFFIX_SIZE] = '\0';
}

void rux_replace_temp_name(const char *name, char *temp) {
    const size_t folder_length = rux_folder_length(name);
    const size_t base_length = std::strlen(name) - folder_length;

    // The name is shorter than RUX_BUF_SIZE, so two dots and the suffix fit.
    std::memcpy(temp, name, folder_length);
    temp[folder_length] = '.';
    std::memcpy(temp + folder_length + 1, name + folder_length, base_length);
    temp[folder_length + 1 + base_length] = '.';
    random_suffix(temp + folder_length + base_length + 2);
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
