// Tests of the text list, of the library's storage and of string
// replacement.
#include <gtest/gtest.h>

#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>

#include "rux.h"

namespace {

std::string line_at(const Rux_Textlist *list, int i) {
    char out[RUX_BUF_SIZE];
    (void)Rux_Textlist_Line_Get(list, i, out);
    return out;
}

}  // namespace

TEST(RuxTextlist, KeepsItsOwnCopiesInOrder) {
    Rux_Textlist *list = Rux_Textlist_Create();
    EXPECT_EQ(0, Rux_Textlist_Line_Count(list));

    char buf[RUX_BUF_SIZE] = "alpha: Port 0";
    Rux_Textlist_Append(list, buf, -1);
    std::strcpy(buf, "beta: Interface 1, Port 2");
    Rux_Textlist_Append(list, buf, -1);
    std::strcpy(buf, "overwritten");

    EXPECT_EQ(2, Rux_Textlist_Line_Count(list));
    EXPECT_EQ("alpha: Port 0", line_at(list, 0));
    EXPECT_EQ("beta: Interface 1, Port 2", line_at(list, 1));
}

TEST(RuxTextlist, InsertsBeforeAPositionInsideTheList) {
    Rux_Textlist *list = Rux_Textlist_Create();
    Rux_Textlist_Append(list, "b", -1);
    Rux_Textlist_Append(list, "a", 0);
    Rux_Textlist_Append(list, "c", 99);
    EXPECT_EQ(3, Rux_Textlist_Line_Count(list));
    EXPECT_EQ("a", line_at(list, 0));
    EXPECT_EQ("b", line_at(list, 1));
    EXPECT_EQ("c", line_at(list, 2));
}

TEST(RuxTextlist, LineGetStaysInsideTheCallersBuffer) {
    Rux_Textlist *list = Rux_Textlist_Create();
    const std::string exact(RUX_BUF_SIZE - 1, 'x');
    const std::string longer(3000, 'y');
    Rux_Textlist_Append(list, exact.c_str(), -1);
    Rux_Textlist_Append(list, longer.c_str(), -1);

    char guarded[RUX_BUF_SIZE + 16];
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_TRUE(Rux_Textlist_Line_Get(list, 0, guarded));
    EXPECT_EQ(exact, guarded);
    EXPECT_TRUE(Rux_Textlist_Line_Get(list, 1, guarded));
    EXPECT_EQ(longer.substr(0, RUX_BUF_SIZE - 1), guarded);
    for (size_t i = RUX_BUF_SIZE; i < sizeof guarded; i++) {
        EXPECT_EQ('#', guarded[i]);
    }
}

TEST(RuxTextlist, LineOutsideTheListIsEmpty) {
    Rux_Textlist *list = Rux_Textlist_Create();
    Rux_Textlist_Append(list, "only", -1);
    char out[RUX_BUF_SIZE] = "junk";
    EXPECT_FALSE(Rux_Textlist_Line_Get(list, 1, out));
    EXPECT_STREQ("", out);
    std::strcpy(out, "junk");
    EXPECT_FALSE(Rux_Textlist_Line_Get(list, -1, out));
    EXPECT_STREQ("", out);
}

TEST(RuxAllocMemory, GivesZeroedStorage) {
    const unsigned char *block =
        static_cast<const unsigned char *>(Rux_Alloc_Memory(64));
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(0, block[i]);
    }
    EXPECT_NE(nullptr, Rux_Alloc_Memory(0));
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
