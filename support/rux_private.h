// rux_private: what the library's own files share and do not export: the
// one way a text is written into a caller's buffer, the blank set, the end
// taken when storage runs out, and the system's half of a replacement.
#ifndef RUX_PRIVATE_H
#define RUX_PRIVATE_H

#include <cstring>
#include <string_view>

#include "rux.h"

// A null text reads as the empty text, so no operation can fault on it.
inline const char *rux_text_of(const char *s) {
    return s == nullptr ? "" : s;
}
inline std::string_view rux_view_of(const char *s) {
    return std::string_view(rux_text_of(s));
}

// The part of text from pos on, and its first n characters; a pos or n
// past the end gives what is there. The library needs nothing of the C++
// runtime, so it narrows views through these: substr throws, and
// remove_prefix may report through the runtime where its checks are on.
inline std::string_view rux_view_from(std::string_view text, size_t pos) {
    return pos < text.size()
               ? std::string_view(text.data() + pos, text.size() - pos)
               : std::string_view();
}
inline std::string_view rux_view_first(std::string_view text, size_t n) {
    return std::string_view(text.data(), n < text.size() ? n : text.size());
}

// out receives text, cut to RUX_BUF_SIZE - 1 characters, and a terminator.
inline void rux_copy_out(std::string_view text, char *out) {
    const size_t n =
        text.size() < RUX_BUF_SIZE - 1 ? text.size() : RUX_BUF_SIZE - 1;
    if (n > 0) {  // an empty view may have no data pointer at all
        std::memmove(out, text.data(), n);
    }
    out[n] = '\0';
}

// A copy of s in storage of its own, which the caller then holds.
inline char *rux_copy_new(const char *s) {
    const size_t size = std::strlen(rux_text_of(s)) + 1;
    return static_cast<char *>(
        std::memcpy(Rux_Alloc_Memory(size), rux_text_of(s), size));
}

// How long the folder part of name is, its last '/' included: 0 for a name
// in the current folder.
inline size_t rux_folder_length(const char *name) {
    const char *const slash = std::strrchr(name, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
}

// The C-locale blanks, fixed so that no locale setting changes a result.
inline bool rux_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

// Reports that storage ran out and ends the program; never returns.
[[noreturn]] void rux_out_of_memory(void);

// The system's half of Rux_Replace_Open and Rux_Replace_Close, which the
// build takes from rux_replace_linux.cc or rux_replace_win.cc. Each call
// that fails leaves the system's reason in errno.

// What the name stands for now.
enum Rux_Replace_Old {
    RUX_REPLACE_OLD_FAILED,    // not to be looked at or written: errno says
    RUX_REPLACE_OLD_NONE,      // no file of that name yet
    RUX_REPLACE_OLD_REPLACE,   // a file that a renamed new one can stand for
    RUX_REPLACE_OLD_IN_PLACE,  // to be written through the name
};

// Looks at the name, and opens the old file for writing where it decides
// that: the open that writing in place would make, less the truncation.
Rux_Replace_Old rux_replace_old_look(Rux_Replace *replace);

// Creates the temporary file beside the name and sets temp_fd, or fails;
// a named one's name is in temp_name, built with rux_replace_temp_name.
int rux_replace_temp_create(Rux_Replace *replace, int flags);

// Gives the temporary file what the old one has; 0 where it cannot.
int rux_replace_temp_match(Rux_Replace *replace);

// The stream on temp_fd, which it then owns, or null.
FILE *rux_replace_temp_stream(Rux_Replace *replace);

// Puts the closed temporary file in the name's place. 0 where it cannot:
// the temporary file is then still there to be copied in place.
int rux_replace_temp_commit(Rux_Replace *replace);

// Copies the closed temporary file's bytes into the name, in place.
int rux_replace_temp_copy_in_place(Rux_Replace *replace);

// Removes whatever is left of the temporary file.
void rux_replace_temp_discard(Rux_Replace *replace);

// Removes whatever is left of the temporary file and closes the old one.
void rux_replace_finish(Rux_Replace *replace);

// A stream writing through the name, emptied first, or null.
FILE *rux_replace_in_place_stream(Rux_Replace *replace);

// Fills bytes with the system's randomness where it has some; 0 where not.
int rux_replace_random(unsigned char *bytes, size_t size);

// temp_name receives ".<base>.XXXXXX" in the name's directory, or the
// directory alone, as "dir/" or "", for an unnamed file; 0 when that would
// not fit.
int rux_replace_temp_name(Rux_Replace *replace, int unnamed);

#endif  // RUX_PRIVATE_H
