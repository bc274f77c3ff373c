// rux_string: comparison of texts, character counts and the removal of
// leading blanks.
#include <string_view>

#include "rux.h"
#include "rux_private.h"

// Both compare the texts as views, with the comparison the library binds
// anyway, rather than bind the C library's strcmp and strncmp as well:
// each function bound costs the loader more at every start than all the
// short texts of a run take to compare.
int Rux_String_Equal(const char *a, const char *b) {
    return rux_view_of(a) == rux_view_of(b);
}

int Rux_String_Equal_Lim(const char *a, const char *b, int n) {
    if (n <= 0) {
        return 1;
    }
    const size_t limit = static_cast<size_t>(n);
    return rux_view_first(rux_view_of(a), limit) ==
           rux_view_first(rux_view_of(b), limit);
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
