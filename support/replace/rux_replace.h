// rux_replace: the seam between Rux_Replace_Write and the system's half of
// a replacement, which the build takes from rux_replace_linux.cc or
// rux_replace_win.cc; each implements the whole flow, with the plain
// helpers below, and never calls back into the portable part.
#ifndef RUX_REPLACE_H
#define RUX_REPLACE_H

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "rux.h"
#include "rux_private.h"

// What a run does with the name. The look at the name picks the first
// plan; a plan that cannot be carried out whole turns into another.
enum Rux_Replace_Plan {
    RUX_REPLACE_NEW_FILE,  // no file has the name: a new one takes it
    RUX_REPLACE_RENAME,    // a new file with all the old one had replaces it
    RUX_REPLACE_IN_PLACE,  // the file is written through the name
    RUX_REPLACE_FAIL,      // nothing more is done: the error record says why
    RUX_REPLACE_DONE,      // the whole text is in the file
};

// Room for a temporary name beside any name that fits RUX_BUF_SIZE.
#define RUX_REPLACE_TEMP_SIZE (RUX_BUF_SIZE + 16)
// The random letters and digits that end a temporary file's name.
#define RUX_REPLACE_SUFFIX_SIZE 6

// The system's whole flow, for a name shorter than RUX_BUF_SIZE.
int rux_replace_system_write(const char *name, const char *text, size_t size,
                             int flags, Rux_Replace_Error *error);

// Fills bytes with the system's randomness; 0 where it has none. Each
// system's half defines it.
int rux_replace_random(unsigned char *bytes, size_t size);

// Fills error and returns RUX_REPLACE_FAIL; a number of 0 reads as EIO.
inline Rux_Replace_Plan rux_replace_fail(Rux_Replace_Error *error, int writing,
                                         const char *name, int number) {
    error->writing = writing;
    error->number = number != 0 ? number : EIO;
    rux_copy_out(rux_view_of(name), error->name);
    return RUX_REPLACE_FAIL;
}

// folder receives the folder that name is in, as a report names it: "."
// for a name without one. A root ("/", and on Windows "\" or "C:\") and
// a drive ("C:") stay whole; any other folder loses its last separator. It
// needs RUX_BUF_SIZE bytes.
inline void rux_replace_folder(const char *name, char *folder) {
    const size_t length = rux_folder_length(name);
    size_t kept = length > 1 ? length - 1 : length;
#if defined(_WIN32)
    if (length > 0 &&
        (name[length - 1] == ':' || (length == 3 && name[1] == ':'))) {
        kept = length;
    }
#endif
    if (length == 0) {
        rux_copy_out(".", folder);
    } else {
        rux_copy_out(rux_view_first(name, kept), folder);
    }
}

// temp receives ".<base>.XXXXXX" beside name, with a fresh random suffix.
// It needs RUX_REPLACE_TEMP_SIZE bytes. Returns 0, with no name, where the
// system gives no randomness: the system's half says why.
inline int rux_replace_temp_name(const char *name, char *temp) {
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

#endif  // RUX_REPLACE_H
