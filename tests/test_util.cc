// test_util: fixtures and small helpers shared by the unit tests.
#include "test_util.h"

#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#define DORVEX_TEST_PID _getpid
#else
#include <unistd.h>
#define DORVEX_TEST_PID getpid
#endif

#include "rux_fstack.h"

// Gives the owner every right on dir and on each folder below it, so that
// a folder a test closed to new names, or to reading, can be emptied: its
// owner, or root, may always change its mode. Links are not followed.
static void open_folders(const std::filesystem::path &dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code status_error;
        if (entry->symlink_status(status_error).type() ==
            fs::file_type::directory) {
            open_folders(entry->path());
        }
    }
}

void remove_tree(const std::filesystem::path &dir) {
    std::error_code error;
    if (std::filesystem::symlink_status(dir, error).type() ==
        std::filesystem::file_type::directory) {
        open_folders(dir);
    }
    std::filesystem::remove_all(dir, error);
    if (error) {
        ADD_FAILURE() << "cannot remove " << dir << ": " << error.message();
    }
}

void TempDirTest::SetUp() {
    old_dir_ = std::filesystem::current_path();
    const testing::TestInfo *info =
        testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart the same case run at once by another test
    // program: its shuffled run, or another build's tests.
    temp_dir_ = std::filesystem::temp_directory_path() /
                ("dorvex_test_" + std::string(info->test_suite_name()) + "_" +
                 info->name() + "_" + std::to_string(DORVEX_TEST_PID()));
    remove_tree(temp_dir_);
    std::filesystem::create_directories(temp_dir_);
    std::filesystem::current_path(temp_dir_);
}

void TempDirTest::TearDown() {
    std::filesystem::current_path(old_dir_);
    remove_tree(temp_dir_);
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string text_file_bytes(const std::string &text) {
#if defined(_WIN32)
    std::string bytes;
    for (const char c : text) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
#else
    return text;
#endif
}

// Not tmpfile: under wine, test programs started together have been seen to
// get the same file from it. The name here is the process's own, and the
// file goes away when the stream is closed.
std::FILE *stream_of(const std::string &bytes) {
    static unsigned serial = 0;
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("dorvex_stream_" + std::to_string(DORVEX_TEST_PID()) + "_" +
          std::to_string(serial++)))
            .string();
#if defined(_WIN32)
    const int fd = _open(
        path.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY | _O_TEMPORARY,
        _S_IREAD | _S_IWRITE);
    std::FILE *stream = fd < 0 ? nullptr : _fdopen(fd, "w+b");
#else
    std::FILE *stream = std::fopen(path.c_str(), "w+b");
    (void)std::remove(path.c_str());
#endif
    if (stream == nullptr) {
        ADD_FAILURE() << "cannot make the stream file " << path;
        return nullptr;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() ||
        std::fseek(stream, 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "cannot fill the stream file " << path;
        (void)std::fclose(stream);
        return nullptr;
    }
    return stream;
}

std::string frame_name_at(uint32_t depth) {
    const Fstack_Frame &frame = rux_oe_fstack_data()[depth % RUX_FSTACK_SLOTS];
    return frame.func_desc_ptr == nullptr ? "<none>"
                                          : frame.func_desc_ptr->func_name;
}
