// Tests of the library's storage, of string replacement and of the
// releases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>

#include "rux.h"

#if defined(__SANITIZE_ADDRESS__)
// An allocation that cannot be had comes back as null, as the C library's
// does, so that the library's own answer to it is what the tests see.
extern "C" __attribute__((visibility("default"))) const char *
__asan_default_options(void);
extern "C" __attribute__((visibility("default"))) const char *
__asan_default_options(void) {
    return "allocator_may_return_null=1";
}
#endif

TEST(RuxAllocMemory, GivesZeroedStorage) {
    const unsigned char *block =
        static_cast<const unsigned char *>(Rux_Alloc_Memory(64));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(0, block[i]);
    }
    EXPECT_NE(nullptr, Rux_Alloc_Memory(0));
}

// Storage that cannot be had, such as a block as large as the address
// space, is reported, and the program ends, so that no caller goes on with
// a null block.
TEST(RuxAllocMemory, StorageThatCannotBeHadEndsTheProgram) {
    EXPECT_EXIT(
        {
            const void *const block = Rux_Alloc_Memory(SIZE_MAX);
            std::exit(block == nullptr ? 2 : 0);
        },
        testing::ExitedWithCode(1), "rux: error 1\n    Out of memory.\n$");
}

TEST(RuxStrDynReplace, HoldsACopyOfTheLatestText) {
    char *name = nullptr;
    char buf[RUX_BUF_SIZE] = "campus";
    Rux_Str_Dyn_Replace(&name, buf);
    std::strcpy(buf, "changed");
    EXPECT_STREQ("campus", name);
    Rux_Str_Dyn_Replace(&name, "hub_link");
    EXPECT_STREQ("hub_link", name);
    Rux_Str_Dyn_Replace(&name, "");
    EXPECT_STREQ("", name);
}

// A caller may refresh a text from itself: the copy is taken before the
// earlier one is released. The text is longer than what a released block
// keeps of its start, so reading it after its release would show.
TEST(RuxStrDynReplace, TextRefreshedFromItselfStaysWhole) {
    const char text[] = "a link object's name longer than a pointer or two";
    char *name = nullptr;
    Rux_Str_Dyn_Replace(&name, text);
    Rux_Str_Dyn_Replace(&name, name);
    EXPECT_STREQ(text, name);
}

// The releases are for callers that read many descriptions in one process.
// Under AddressSanitizer a release that used the wrong deallocator, or
// released twice, is reported; the figures below show, where the C library
// gives them, that the lines go with their list.
TEST(RuxRelease, NullIsANoOp) {
    Rux_Free_Memory(nullptr);
    Rux_Textlist_Destroy(nullptr);
}

TEST(RuxRelease, TakesBackWhatTheLibraryHandedOut) {
    Rux_Free_Memory(Rux_Alloc_Memory(64));
    Rux_Free_Memory(Rux_Alloc_Memory(0));
    char *name = nullptr;
    Rux_Str_Dyn_Replace(&name, "campus");
    Rux_Str_Dyn_Replace(&name, "hub_link");
    Rux_Free_Memory(name);

    Rux_Textlist_Destroy(Rux_Textlist_Create());
    Rux_Textlist *list = Rux_Textlist_Create();
    Rux_Textlist_Append(list, "alpha: Port 0", -1);
    Rux_Textlist_Append(list, "beta: Interface 1, Port 2", 0);
    Rux_Textlist_Destroy(list);
}

#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
TEST(RuxRelease, ListLinesGoWithTheirList) {
    const std::string line(200, 'x');
    const size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 50; round++) {
        Rux_Textlist *list = Rux_Textlist_Create();
        for (int i = 0; i < 100; i++) {
            Rux_Textlist_Append(list, line.c_str(), -1);
        }
        Rux_Textlist_Destroy(list);
    }
    // A million bytes went through the lists; what stays in use is at most
    // what the allocator keeps in its caches.
    EXPECT_LT(mallinfo2().uordblks, before + 64 * 1024);
}
#endif
