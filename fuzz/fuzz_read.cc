// fuzz_read: the whole reading path on any description, for each of the
// three link types of IpI_Link_Intf_Table, with the description and the
// menu in a scratch directory of its own.
//
// What must hold is checked against a model of the reading that is kept
// apart from the program's code: the pieces that one read with the line
// limit takes, the first "Object name" line and its word, and the kinds of
// attribute block in the order a link type takes them, up to its stop rule
// (a bus tap takes one transmitter; simplex and duplex links stop once they
// have a block of each kind). The menu must then hold the two header lines,
// the title with the object's name and one block of exactly five lines per
// label, and every call must leave the trace stack as deep as it found it.
// Each iteration releases what it allocated, so that millions of runs fit
// in one process and the leak checker sees any storage that goes astray.
//
// Nothing on the reading path may end the process: the two ways the
// program has (a trace stack out of balance, storage that runs out) end in
// Rux_End_Program, which libFuzzer reports as a finding ("fuzz target
// exited"). The depth is checked after each call, so a frame left open
// that no close happened to catch is a finding too; storage is bounded by
// the input's size, as every label is a copy of at most 511 characters.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link_menu.h"
#include "rux.h"
#include "rux_fstack.h"

namespace {

const char *const description_name = "/description.txt";
const char *const menu_name = "/dorvex.ets";
const char *const attribute_texts[LINK_MENU_LINK_TYPES][2] = {
    {"\tattribute_name\t: transmitter a", "\tattribute_name\t: transmitter b"},
    {"\tattribute_name\t: transmitter", "\tattribute_name\t: receiver"},
    {"\tattribute_name\t: transmitter", nullptr},
};
// The simplex link decorates its labels by kind.
const char *const simplex_suffixes[2] = {" (sender)", " (receiver)"};
// The scratch directory's absolute path, the files in it, and the directory
// the run started in, which every path that libFuzzer is given (corpus
// folders, the program's own name that -merge runs again, where findings
// go) is relative to.
std::string work_dir;
std::string description_path;
std::string menu_path;
int start_dir = -1;

void work_dir_remove(void) {
    (void)std::remove(description_path.c_str());
    (void)std::remove(menu_path.c_str());
    (void)rmdir(work_dir.c_str());
}

// The pieces that reads with the line limit take: up to 510 bytes, through
// the first LF. A NUL among them ends the text that string operations see.
struct Piece_Reader {
    const uint8_t *data;
    size_t size;
    size_t pos;

    bool next(std::string *text) {
        if (pos == size) {
            return false;
        }
        const size_t start = pos;
        while (pos < size && pos - start < LINK_MENU_BUF_SIZE - 2) {
            if (data[pos++] == '\n') {
                break;
            }
        }
        const std::string piece(data + start, data + pos);
        *text = piece.substr(0, piece.find('\0'));
        return true;
    }
};

bool is_c_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

// The line-end clean-up as the format defines it: the text ends at its
// second-to-last place if that holds a CR or an LF, else at its last.
void line_end_cut(std::string *text) {
    const size_t n = text->size();
    if (n <= 1) {
        return;
    }
    if ((*text)[n - 2] == '\r' || (*text)[n - 2] == '\n') {
        text->resize(n - 2);
    } else if ((*text)[n - 1] == '\r' || (*text)[n - 1] == '\n') {
        text->resize(n - 1);
    }
}

// The word of an "Object name" line: blanks, a colon, blanks, then the run
// of non-blanks; empty when the line does not go on that way.
std::string object_word(const std::string &line) {
    size_t pos = std::strlen("Object name");
    while (pos < line.size() && is_c_blank(line[pos])) {
        pos++;
    }
    if (pos == line.size() || line[pos] != ':') {
        return "";
    }
    pos++;
    while (pos < line.size() && is_c_blank(line[pos])) {
        pos++;
    }
    size_t end = pos;
    while (end < line.size() && !is_c_blank(line[end])) {
        end++;
    }
    return line.substr(pos, end - pos);
}

struct Expected_Read {
    std::string title;       // the object's name, or empty
    std::vector<int> kinds;  // 0 or 1, one per label, in file order
};

Expected_Read expected_read(const uint8_t *data, size_t size, int row) {
    Expected_Read expected;
    Piece_Reader reader = {data, size, 0};
    std::string line;
    bool at_body = false;

    while (!at_body && reader.next(&line)) {
        at_body =
            line.compare(0, std::strlen("Object name"), "Object name") == 0;
    }
    if (!at_body) {
        return expected;
    }
    expected.title = object_word(line);

    // A block's two further reads keep what the buffer held when they meet
    // the end, and the second kind is tested on what the first left.
    bool have[2] = {false, false};
    bool stopped = false;
    line.clear();
    while (!stopped && reader.next(&line)) {
        line_end_cut(&line);
        for (int kind = 0; kind < 2 && !stopped; kind++) {
            const char *attribute = attribute_texts[row][kind];
            if (attribute == nullptr || line != attribute) {
                continue;
            }
            (void)reader.next(&line);
            (void)reader.next(&line);
            expected.kinds.push_back(kind);
            have[kind] = true;
            stopped =
                attribute_texts[row][1] == nullptr || (have[0] && have[1]);
        }
    }
    return expected;
}

std::string file_bytes(const char *path) {
    std::string bytes;
    std::FILE *file = std::fopen(path, "rb");
    FUZZ_CHECK(file != nullptr, "the menu can be read back");
    char chunk[4096];
    // A short read is the end of the file or an error: no read follows it,
    // and an error is reported as itself, not as a menu that was cut.
    size_t n = sizeof chunk;
    while (n == sizeof chunk) {
        n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.append(chunk, n);
    }
    const bool read_whole = std::ferror(file) == 0;
    (void)std::fclose(file);
    FUZZ_CHECK(read_whole, "the menu reads back whole");
    return bytes;
}

// Every label: a terminated text of at most 511 characters without a line
// feed; one that was not cut ends as one of the five forms do.
void label_check(const std::string &label, int row, int kind) {
    FUZZ_CHECK(label.size() <= LINK_MENU_BUF_SIZE - 1, "label of <= 511");
    FUZZ_CHECK(label.find('\n') == std::string::npos, "label has no LF");
    if (label.size() == LINK_MENU_BUF_SIZE - 1) {
        return;
    }
    std::string bare = label;
    if (row == 1) {
        const std::string suffix = simplex_suffixes[kind];
        FUZZ_CHECK(bare.size() >= suffix.size() &&
                       bare.compare(bare.size() - suffix.size(), suffix.size(),
                                    suffix) == 0,
                   "simplex label decorated by its kind");
        bare.resize(bare.size() - suffix.size());
    }
    const char last = bare.empty() ? '\0' : bare.back();
    FUZZ_CHECK(last == ')' || (last >= '0' && last <= '9'),
               "label ends as one of the five forms");
}

void link_info_release(Link_Info *link_info_ptr) {
    Rux_Free_Memory(link_info_ptr->model_name);
    Rux_Free_Memory(link_info_ptr->obj_name);
    Rux_Textlist_Destroy(link_info_ptr->intf_list);
    Rux_Free_Memory(link_info_ptr);
}

void read_and_write(const uint8_t *data, size_t size, int row) {
    const Expected_Read expected = expected_read(data, size, row);
    const uint32_t depth = *rux_oe_fstack_size();

    Link_Info *link_info_ptr = link_menu_obj_desc_read(
        description_path.c_str(), IpI_Link_Intf_Table[row].intf_parse_proc);
    FUZZ_CHECK(*rux_oe_fstack_size() == depth, "trace depth after reading");
    FUZZ_CHECK(link_info_ptr != nullptr, "a readable description is read");
    const std::string title =
        link_info_ptr->obj_name == nullptr ? "" : link_info_ptr->obj_name;
    FUZZ_CHECK(title == expected.title, "the first Object name line's word");

    const int count = Rux_Textlist_Line_Count(link_info_ptr->intf_list);
    FUZZ_CHECK(row != 2 || count <= 1, "a bus tap takes one transmitter");
    FUZZ_CHECK(
        count >= 0 && static_cast<size_t>(count) == expected.kinds.size(),
        "one label per block up to the stop rule");
    std::string menu_want =
        "File format: entry list\n"
        "Menu type: list\n"
        "Title: \"Connections for (" +
        title + ")\"\n\n";
    char label_buf[LINK_MENU_BUF_SIZE];
    for (int i = 0; i < count; i++) {
        FUZZ_CHECK(
            Rux_Textlist_Line_Get(link_info_ptr->intf_list, i, label_buf),
            "every counted label can be fetched");
        const std::string label = label_buf;
        label_check(label, row, expected.kinds[static_cast<size_t>(i)]);
        menu_want += "start_entry\n    entry: \"" + label +
                     "\"\n    sw_left: exec_file ./stub\nend_entry\n\n";
    }

    // The menu goes into the current directory: the scratch directory is
    // entered for the write alone, and left before anything is checked.
    FUZZ_CHECK(chdir(work_dir.c_str()) == 0, "into the scratch directory");
    const bool written = link_menu_build(link_info_ptr);
    FUZZ_CHECK(fchdir(start_dir) == 0, "back from the scratch directory");
    FUZZ_CHECK(written, "the menu is written whole");
    FUZZ_CHECK(*rux_oe_fstack_size() == depth, "trace depth after writing");
    FUZZ_CHECK(file_bytes(menu_path.c_str()) == menu_want,
               "header, title and five-line blocks, in list order");
    link_info_release(link_info_ptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp == nullptr ? "/tmp" : tmp) + "/dorvex_fuzz_read_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(start_dir >= 0, "the starting directory can be returned to");
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "a scratch directory");
    // A relative TMPDIR names a place relative to the starting directory.
    char *const absolute = realpath(name.data(), nullptr);
    FUZZ_CHECK(absolute != nullptr, "the scratch directory's absolute path");
    work_dir = absolute;
    std::free(absolute);
    description_path = work_dir + description_name;
    menu_path = work_dir + menu_name;
    (void)std::atexit(work_dir_remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::FILE *description = std::fopen(description_path.c_str(), "wb");
    FUZZ_CHECK(description != nullptr, "the description can be written");
    FUZZ_CHECK((size == 0 || std::fwrite(data, 1, size, description) == size) &&
                   std::fclose(description) == 0,
               "the description is written whole");
    for (int row = 0; row < LINK_MENU_LINK_TYPES; row++) {
        read_and_write(data, size, row);
    }
    return 0;
}
