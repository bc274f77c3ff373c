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

void TempDirTest::SetUp() {
    old_dir_ = std::filesystem::current_path();
    const testing::TestInfo *info =
        testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart the same case run at once by another test
    // program: its shuffled run, or another build's tests.
    temp_dir_ = std::filesystem::temp_directory_path() /
                ("dorvex_test_" + std::string(info->test_suite_name()) + "_" +
                 info->name() + "_" + std::to_string(DORVEX_TEST_PID()));
    std::filesystem::remove_all(temp_dir_);
    std::filesystem::create_directories(temp_dir_);
    std::filesystem::current_path(temp_dir_);
}

void TempDirTest::TearDown() {
    std::filesystem::current_path(old_dir_);
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir_, ignored);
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
