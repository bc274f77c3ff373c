// Tests of replacing a file whole or not at all that hold on every system,
// and the helpers that each system's tests share.
#include "rux_replace_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "rux.h"
#include "test_util.h"

void RuxReplace::SetUp() {
    TempDirTest::SetUp();
    replace_faults_clear();
}

void RuxReplace::TearDown() {
    replace_faults_clear();
    TempDirTest::TearDown();
}

std::set<std::string> dir_names(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

const int write_flags[2] = {0, RUX_REPLACE_NAMED};

Rux_Replace_Error last_error;

int replace_with(const std::string &text, int flags, const char *name) {
    return Rux_Replace_Write(name, text.data(), text.size(), flags,
                             &last_error);
}

unsigned long long identity_of(const char *name) {
#if defined(_WIN32)
    BY_HANDLE_FILE_INFORMATION info;
    unsigned long long identity = 0;
    const HANDLE file = CreateFileA(
        name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandle(file, &info)) {
        identity =
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
            info.nFileIndexLow;
    }
    if (file != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(file);
    }
    return identity;
#else
    struct stat file_stat;
    return stat(name, &file_stat) == 0 ? file_stat.st_ino : 0;
#endif
}

void expect_replaced(const char *name, unsigned long long old_identity,
                     const std::string &text,
                     const std::set<std::string> &names) {
    EXPECT_NE(old_identity, identity_of(name)) << name << " was not replaced";
    EXPECT_EQ(text_file_bytes(text), read_file(name));
    EXPECT_EQ(names, dir_names());
}

void expect_failure(bool writing, int reason, const char *name) {
    EXPECT_EQ(writing, last_error.writing != 0);
    EXPECT_EQ(reason, last_error.number);
    EXPECT_STREQ(name, last_error.name);
}

void expect_in_place(const char *name, unsigned long long old_identity,
                     const std::string &text,
                     const std::set<std::string> &names) {
    EXPECT_EQ(old_identity, identity_of(name))
        << name << " was not written in place";
    EXPECT_EQ(text_file_bytes(text), read_file(name));
    EXPECT_EQ(names, dir_names());
}

// The old file stays until the whole text is written; then the name holds
// the new file and nothing else is left.
TEST_F(RuxReplace, OldFileStaysUntilTheEndAndNothingElseRemains) {
    write_file("m", "old\n");
    const unsigned long long old_identity = identity_of("m");
    EXPECT_TRUE(replace_with("new\n"));
    expect_replaced("m", old_identity, "new\n");
    // A new file, and one that replaces it in turn.
    EXPECT_TRUE(replace_with("first\n", 0, "n"));
    EXPECT_TRUE(replace_with("second\n", 0, "n"));
    EXPECT_EQ(text_file_bytes("second\n"), read_file("n"));
}

TEST_F(RuxReplace, DirectoryNameFailsAndStays) {
    std::filesystem::create_directory("m");
    EXPECT_FALSE(replace_with("new\n"));
    EXPECT_FALSE(last_error.writing);
    EXPECT_STREQ("m", last_error.name);
    EXPECT_NE(0, last_error.number);
    EXPECT_TRUE(std::filesystem::is_directory("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A name that names nothing, null or empty, is refused as a file that is
// not there, and one too long for a report before anything is made.
TEST_F(RuxReplace, NameOfNothingOrTooLongIsRefused) {
    EXPECT_FALSE(Rux_Replace_Write(nullptr, "new\n", 4, 0, &last_error));
    expect_failure(false, ENOENT, "");
    EXPECT_FALSE(replace_with("new\n", 0, ""));
    EXPECT_EQ(ENOENT, last_error.number);
    EXPECT_STREQ("", last_error.name);
    const std::string too_long(RUX_BUF_SIZE, 'm');
    EXPECT_FALSE(replace_with("new\n", 0, too_long.c_str()));
    EXPECT_FALSE(last_error.writing);
    EXPECT_EQ(ENAMETOOLONG, last_error.number);
    EXPECT_EQ(std::set<std::string>{}, dir_names());
}

// An empty text, even one given as a null pointer, makes an empty file.
TEST_F(RuxReplace, EmptyTextMakesAnEmptyFile) {
    write_file("m", "old\n");
    const unsigned long long old_identity = identity_of("m");
    EXPECT_TRUE(Rux_Replace_Write("m", nullptr, 0, 0, &last_error));
    expect_replaced("m", old_identity, "");
}
