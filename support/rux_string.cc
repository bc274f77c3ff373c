// rux_string: comparison of texts, character counts and the removal of
// leading blanks.
#include <cstring>

#include "rux.h"
#include "rux_private.h"

// Every line of a description passes through these, so they stop at the
// first difference rather than measure both texts first.
int Rux_String_Equal(const char *a, const char *b) {
    return std::strcmp(rux_text_of(a), rux_text_of(b)) == 0;
}

int Rux_String_Equal_Lim(const char *a, const char *b, int n) {
    if (n <= 0) {
        return 1;
    }
    return std::strncmp(rux_text_of(a), rux_text_of(b),
                        static_cast<size_t>(n)) == 0;
}

int Rux_String_Equal_Start(const char *s, const char *prefix) {
    const char *const start = rux_text_of(prefix);
    return std::strncmp(rux_text_of(s), start, std::strlen(start)) == 0;
}

int Rux_String_Char_Occurences(const char *s, char ch) {
    int count = 0;
    for (const char *at = rux_text_of(s); *at != '\0'; at++) {
        count += *at == ch;
    }
    return count;
}

void Rux_String_Strip_Leading_Spaces(const char *s, char *out) {
    const char *text = rux_text_of(s);
    while (rux_is_blank(*text)) {
        text++;
    }
    rux_copy_out(text, out);
}
