// rux_replace: the seam between Rux_Replace_Write and the system's half of
// a replacement, which the build takes from rux_replace_linux.cc or
// rux_replace_win.cc; each implements the whole flow.
#ifndef RUX_REPLACE_H
#define RUX_REPLACE_H

#include <cstddef>

#include "rux.h"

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

// The system's whole flow, for a name shorter than RUX_BUF_SIZE.
int rux_replace_system_write(const char *name, const char *text, size_t size,
                             int flags, Rux_Replace_Error *error);

// Fills error and returns RUX_REPLACE_FAIL; a number of 0 reads as EIO.
Rux_Replace_Plan rux_replace_fail(Rux_Replace_Error *error, int writing,
                                  const char *name, int number);

// folder receives the folder that name is in, as a report names it: "."
// for a name without one. It needs RUX_BUF_SIZE bytes.
void rux_replace_folder(const char *name, char *folder);

// temp receives ".<base>.XXXXXX" beside name, with a fresh random suffix.
// It needs RUX_REPLACE_TEMP_SIZE bytes. Returns 0, with no name, where the
// system gives no randomness: the system's half says why.
int rux_replace_temp_name(const char *name, char *temp);

// Fills bytes with the system's randomness; 0 where it has none.
int rux_replace_random(unsigned char *bytes, size_t size);

#endif  // RUX_REPLACE_H
