// rux_textlist: the ordered list of text lines, each a copy the list holds.
//
// A plain array of pointers to the copies, grown by doubling: a line costs
// its own length, one terminator and one pointer, plus what the allocator
// adds.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rux.h"
#include "rux_private.h"

// Room for a few lines, so that a short list never grows the array.
#define RUX_TEXTLIST_FIRST_SLOTS 16

struct Rux_Textlist {
    char **lines;  // count copies, then unused slots up to capacity
    size_t count;
    size_t capacity;
};

Rux_Textlist *Rux_Textlist_Create(void) {
    return static_cast<Rux_Textlist *>(Rux_Alloc_Memory(sizeof(Rux_Textlist)));
}

// Makes room for one more line; a list that cannot grow ends the program
// as any other allocation that fails.
static void textlist_reserve_one(Rux_Textlist *list) {
    if (list->count < list->capacity) {
        return;
    }
    if (list->capacity > SIZE_MAX / 2 / sizeof(char *)) {
        rux_out_of_memory();
    }
    const size_t capacity =
        list->capacity == 0 ? RUX_TEXTLIST_FIRST_SLOTS : list->capacity * 2;
    char **lines = static_cast<char **>(std::realloc(
        static_cast<void *>(list->lines), capacity * sizeof(char *)));
    if (lines == nullptr) {
        rux_out_of_memory();
    }
    list->lines = lines;
    list->capacity = capacity;
}

void Rux_Textlist_Destroy(Rux_Textlist *list) {
    if (list == nullptr) {
        return;
    }
    for (size_t i = 0; i < list->count; i++) {
        std::free(list->lines[i]);
    }
    std::free(static_cast<void *>(list->lines));
    std::free(list);
}

void Rux_Textlist_Append(Rux_Textlist *list, const char *s, int pos) {
    char *copy = rux_copy_new(s);
    size_t at = list->count;

    textlist_reserve_one(list);
    if (pos >= 0 && static_cast<size_t>(pos) < list->count) {
        at = static_cast<size_t>(pos);
        std::memmove(static_cast<void *>(list->lines + at + 1),
                     static_cast<const void *>(list->lines + at),
                     (list->count - at) * sizeof(char *));
    }
    list->lines[at] = copy;
    list->count++;
}

int Rux_Textlist_Line_Count(const Rux_Textlist *list) {
    return list->count > INT_MAX ? INT_MAX : static_cast<int>(list->count);
}

int Rux_Textlist_Line_Get(const Rux_Textlist *list, int i, char *out) {
    if (i < 0 || static_cast<size_t>(i) >= list->count) {
        out[0] = '\0';
        return 0;
    }
    rux_copy_out(list->lines[static_cast<size_t>(i)], out);
    return 1;
}
