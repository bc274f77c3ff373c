// rux_textlist: the ordered list of text lines, each a copy the list holds.
#include <climits>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "rux.h"
#include "rux_private.h"

struct Rux_Textlist {
    std::vector<std::string> lines;
};

Rux_Textlist *Rux_Textlist_Create(void) {
    Rux_Textlist *list = new (std::nothrow) Rux_Textlist;
    if (list == nullptr) {
        rux_out_of_memory();
    }
    return list;
}

void Rux_Textlist_Destroy(Rux_Textlist *list) {
    delete list;
}

void Rux_Textlist_Append(Rux_Textlist *list, const char *s, int pos) {
    const char *text = s == nullptr ? "" : s;
    // No exception may cross the library's interface: a list that cannot
    // grow is reported like any other allocation that fails.
    try {
        if (pos < 0 || static_cast<size_t>(pos) >= list->lines.size()) {
            list->lines.emplace_back(text);
        } else {
            list->lines.emplace(list->lines.begin() + pos, text);
        }
    } catch (const std::exception &) {
        rux_out_of_memory();
    }
}

int Rux_Textlist_Line_Count(const Rux_Textlist *list) {
    const size_t count = list->lines.size();
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

int Rux_Textlist_Line_Get(const Rux_Textlist *list, int i, char *out) {
    if (i < 0 || static_cast<size_t>(i) >= list->lines.size()) {
        out[0] = '\0';
        return 0;
    }
    rux_copy_out(list->lines[static_cast<size_t>(i)], out);
    return 1;
}
