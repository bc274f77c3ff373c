// rux_memory: storage that the library hands out and holds to the end of
// the program.
#include <cstdlib>
#include <cstring>

#include "rux.h"
#include "rux_private.h"

// The program has no way on without the storage it asked for.
void rux_out_of_memory(void) {
    (void)Rux_Error_Print(1, "rux", "Out of memory.", nullptr, nullptr);
    Rux_End_Program();
}

void *Rux_Alloc_Memory(size_t n) {
    void *block = std::calloc(n == 0 ? 1 : n, 1);
    if (block == nullptr) {
        rux_out_of_memory();
    }
    return block;
}

void Rux_Free_Memory(void *block) {
    std::free(block);
}

char *rux_copy_new(const char *s) {
    const size_t size = std::strlen(rux_text_of(s)) + 1;
    return static_cast<char *>(
        std::memcpy(Rux_Alloc_Memory(size), rux_text_of(s), size));
}

void Rux_Str_Dyn_Replace(char **str_ptr, const char *s) {
    char *copy = rux_copy_new(s);

    std::free(*str_ptr);
    *str_ptr = copy;
}
