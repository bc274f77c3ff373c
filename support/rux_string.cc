// rux_string: comparison of texts, character counts and the removal of
// leading blanks.
#include <cstring>
#include <string_view>

#include "rux.h"
#include "rux_private.h"

// Both stop at the first difference rather than measure both texts first,
// so a comparison that fails costs no more than the characters it looked
// at.
int Rux_String_Equal(const char *a, const char *b) {
    return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b) == 0;
}

int Rux_String_Equal_Lim(const char *a, const char *b, int n) {
    if (n <= 0) {
        return 1;
    }
    return std::strncmp(a == nullptr ? "" : a, b == nullptr ? "" : b,
                        static_cast<size_t>(n)) == 0;
}

// Compares the start of s as long as prefix, as starts_with does, without
// the range-checked substr that starts_with is made of.
int Rux_String_Equal_Start(const char *s, const char *prefix) {
    const std::string_view text = rux_view_of(s);
    const std::string_view start = rux_view_of(prefix);
    return rux_view_first(text, start.size()) == start;
}

int Rux_String_Char_Occurences(const char *s, char ch) {
    int count = 0;
    for (const char c : rux_view_of(s)) {
        count += c == ch;
    }
    return count;
}

void Rux_String_Strip_Leading_Spaces(const char *s, char *out) {
    std::string_view text = rux_view_of(s);
    size_t start = 0;
    while (start < text.size() && rux_is_blank(text[start])) {
        start++;
    }
    rux_copy_out(rux_view_from(text, start), out);
}
