// rux_private: what the library's own files share and do not export: the
// one way a text is written into a caller's buffer, the blank set, the end
// taken when storage runs out.
#ifndef RUX_PRIVATE_H
#define RUX_PRIVATE_H

#include <cstring>
#include <string_view>

#include "rux.h"

// A null text reads as the empty text, so no operation can fault on it.
inline std::string_view rux_view_of(const char *s) {
    return s == nullptr ? std::string_view() : std::string_view(s);
}

// The part of text from pos on, and its first n characters: substr without
// the range check, whose exception the library could not let out anyway.
// A pos or n past the end gives what is there. Narrowing a view through
// these, not remove_prefix, keeps out the range check that
// _GLIBCXX_ASSERTIONS adds, whose report is a function of the C++ runtime.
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

// copy receives all of text and a terminator; the caller sized it.
inline void rux_copy_whole(std::string_view text, char *copy) {
    if (!text.empty()) {
        std::memcpy(copy, text.data(), text.size());
    }
    copy[text.size()] = '\0';
}

// How long the folder part of name is, its last '/' included: 0 for a name
// in the current folder. The view walks the text itself, where strrchr
// would be one more C library function to bind at every start.
inline size_t rux_folder_length(std::string_view name) {
    const size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The C-locale blanks, fixed so that no locale setting changes a result.
inline bool rux_is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

// Reports that storage ran out and ends the program; never returns.
[[noreturn]] void rux_out_of_memory(void);

#endif  // RUX_PRIVATE_H
