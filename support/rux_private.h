// rux_private: what the library's own files share and do not export: the
// one way a text is written into a caller's buffer, the blank set, the end
// taken when storage runs out.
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

// A copy of s in storage of its own, which the caller then holds; a null s
// gives the empty text.
char *rux_copy_new(const char *s);

// How long the folder part of name is, its last '/' included: 0 for a name
// in the current folder. On Windows a '\\' ends a folder too, and a drive
// ("C:name") is the folder of a name without one.
inline size_t rux_folder_length(const char *name) {
    size_t length = 0;
    for (size_t i = 0; name[i] != '\0'; i++) {
        if (name[i] == '/') {
            length = i + 1;
        }
#if defined(_WIN32)
        if (name[i] == '\\' || (i == 1 && name[i] == ':')) {
            length = i + 1;
        }
#endif
    }
    return length;
}

// The C-locale blanks, fixed so that no locale setting changes a result.
inline bool rux_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

// Reports that storage ran out and ends the program; never returns.
[[noreturn]] void rux_out_of_memory(void);

#endif  // RUX_PRIVATE_H
