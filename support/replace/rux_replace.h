// rux_replace: the seam between Rux_Replace_Write and each system's half
// of a replacement, rux_replace_linux.cc or rux_replace_win.cc. Both
// halves carry out the whole flow in the same steps under the same names,
// over a Replace_Run record of their own, sequenced once in
// rux_replace_system_write. They call the helpers below, in
// rux_replace_seam.cc but for the two that make a step's record, and never
// back into the portable part.
//
// The plan's moves. The look at the name picks the first plan; each step
// takes the plan it is given to the next, turning it into another where it
// cannot be carried out whole. No step is given a plan that is DONE or
// FAIL, but for remove_temp, which every run goes through.
//
//   step            takes              to
//   look            the name           NEW_FILE, RENAME, IN_PLACE, FAIL
//   make_temp       NEW_FILE, RENAME   the same, IN_PLACE, FAIL
//   match_old       RENAME             RENAME, NEW_FILE, IN_PLACE
//   fill_temp       NEW_FILE, RENAME   the same, FAIL
//   move_in         NEW_FILE, RENAME   DONE, IN_PLACE, FAIL
//   remove_temp     any                the same, FAIL
//   write_in_place  IN_PLACE           DONE, FAIL
//
// make_temp makes the new file beside the name; match_old gives it what
// the old file has (Linux: its owner, bits, attributes and inode flags,
// before the text, so that the text's write clears set-id bits as a write
// in place would; Windows: its ACL and attributes, at each try of the move,
// as the old file may have changed hands meanwhile, and NEW_FILE where it
// is gone); fill_temp writes the text into it; move_in gives it, closed,
// the name, and where the name is held for a moment tries again;
// remove_temp takes away a temporary file that did not take the name;
// write_in_place cuts the old file and writes the text through the name,
// under a lock that other runs wait for.
#ifndef RUX_REPLACE_H
#define RUX_REPLACE_H

#include <cerrno>
#include <cstddef>

#include "rux.h"

// What a run does with the name.
enum Rux_Replace_Plan {
    RUX_REPLACE_NEW_FILE,  // no file has the name: a new one takes it
    RUX_REPLACE_RENAME,    // a new file with all the old one had replaces it
    RUX_REPLACE_IN_PLACE,  // the file is written through the name
    RUX_REPLACE_FAIL,      // nothing more is done: the step says why
    RUX_REPLACE_DONE,      // the whole text is in the file
};

// What a step came to: the plan that follows it and, for
// RUX_REPLACE_FAIL, what the report says: the name that the failed call
// concerned, whether the file had been judged writable, and the reason
// that the call gave.
struct Rux_Replace_Step {
    Rux_Replace_Plan plan;
    int writing;
    const char *name;
    int reason;
};

// What a call of the system, or a few that do one thing, came to: done,
// or not, with the reason that the call that failed gave.
struct Rux_Replace_Outcome {
    bool done;
    int reason;
};

// Room for a temporary name beside any name that fits RUX_BUF_SIZE.
#define RUX_REPLACE_TEMP_SIZE (RUX_BUF_SIZE + 16)
// The random letters and digits that end a temporary file's name.
#define RUX_REPLACE_SUFFIX_SIZE 6
// Tries at a free temporary name before giving up, each with a fresh
// suffix, so that only a folder full of them runs out.
#define RUX_REPLACE_TRIES 100
// The lock that runs hold while they write a file in place lies on one
// byte far past any menu's end, so that no reader's lock on the text holds
// a run up: this is its offset's upper half, the same on both systems.
#define RUX_REPLACE_LOCK_HIGH 0x7FFFFFFF
// How often, 10 ms apart, a lock that another run holds is tried again.
#define RUX_REPLACE_LOCK_TRIES 200

// The system's whole flow, for a name shorter than RUX_BUF_SIZE; each
// system's half defines it. Returns nonzero when the whole text is in the
// file, else 0 with error filled.
int rux_replace_system_write(const char *name, const char *text, size_t size,
                             int flags, Rux_Replace_Error *error);

// A step that went as it should, on to plan. The record is made where the
// step is, so that what each step can lead to is there to read.
inline Rux_Replace_Step rux_replace_next(Rux_Replace_Plan plan) {
    return Rux_Replace_Step{plan, 0, nullptr, 0};
}

// A step that failed, with what the report says. A reason of 0, which no
// failed call gives, reads as EIO, so that no failure passes for success.
inline Rux_Replace_Step rux_replace_failed(int writing, const char *name,
                                           int reason) {
    return Rux_Replace_Step{RUX_REPLACE_FAIL, writing, name,
                            reason != 0 ? reason : EIO};
}

// Fills error from a run's last step where that step failed; leaves it
// alone otherwise.
void rux_replace_report(const Rux_Replace_Step *step, Rux_Replace_Error *error);

// folder receives the folder that name is in, as a report names it: "."
// for a name without one. A root ("/", and on Windows "\" or "C:\") and
// a drive ("C:") stay whole; any other folder loses its last separator. It
// needs RUX_BUF_SIZE bytes.
void rux_replace_folder(const char *name, char *folder);

// temp receives ".<base>.XXXXXX" beside name, its suffix made from the
// RUX_REPLACE_SUFFIX_SIZE random bytes given. It needs
// RUX_REPLACE_TEMP_SIZE bytes.
void rux_replace_temp_name(const char *name, const unsigned char *bytes,
                           char *temp);

#endif  // RUX_REPLACE_H
