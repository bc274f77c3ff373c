// test_util: fixtures and small helpers shared by the unit tests.
#ifndef DORVEX_TEST_UTIL_H
#define DORVEX_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Runs each test in a fresh directory of its own and leaves it afterwards,
// so that files the code under test writes in the current directory land
// there.
class TempDirTest : public testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path old_dir_;
    std::filesystem::path temp_dir_;
};

/// Removes dir and everything under it, first giving its owner back the
/// rights on each folder there that a test took away; a tree that stays is
/// a failure of the test that made it.
void remove_tree(const std::filesystem::path &dir);

/// Writes bytes to path, replacing what was there.
void write_file(const std::string &path, const std::string &bytes);

/// The whole of path, or "<missing>" when it cannot be opened.
std::string read_file(const std::string &path);

/// What a file written in text mode holds for text: on Windows each LF is
/// stored as CR LF, elsewhere the bytes are the text.
std::string text_file_bytes(const std::string &text);

/// A stream opened for reading that holds bytes, positioned at their start.
std::FILE *stream_of(const std::string &bytes);

/// The func_name of the frame record that a call made at depth `depth`
/// filled; the record stays readable after the call has returned.
std::string frame_name_at(uint32_t depth);

#endif  // DORVEX_TEST_UTIL_H
