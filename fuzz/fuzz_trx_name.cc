// fuzz_trx_name: the transceiver name parser on any value line. The bytes
// are shaped as a reader hands a value line over (at most 510 characters,
// a line end only as the last, no NUL inside), and the label must be a
// terminated text of at most 511 characters, without a line feed, the same
// on a second call, and it must leave the trace stack as deep as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "link_menu.h"
#include "rux_fstack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // What one read of a line takes: up to the first LF, at most the limit;
    // a NUL ends the text that the parser sees.
    size_t length = 0;
    while (length < size && length < LINK_MENU_BUF_SIZE - 2 &&
           data[length] != '\0') {
        length++;
        if (data[length - 1] == '\n') {
            break;
        }
    }
    // Exactly sized copies, so that AddressSanitizer sees any read past the
    // value line's end and any write past the label buffer's.
    std::vector<char> value_line(data, data + length);
    value_line.push_back('\0');
    std::vector<char> label(LINK_MENU_BUF_SIZE, '#');
    std::vector<char> again(LINK_MENU_BUF_SIZE, '*');
    const uint32_t depth = *rux_oe_fstack_size();

    link_menu_trx_name_parse(value_line.data(), label.data());
    FUZZ_CHECK(*rux_oe_fstack_size() == depth, "trace depth unchanged");
    const void *end = std::memchr(label.data(), '\0', label.size());
    FUZZ_CHECK(end != nullptr, "label terminated inside its buffer");
    const size_t label_length = std::strlen(label.data());
    FUZZ_CHECK(label_length <= LINK_MENU_BUF_SIZE - 1, "label of <= 511");
    FUZZ_CHECK(std::strchr(label.data(), '\n') == nullptr, "label has no LF");
    // A label that was not cut ends with its port number or with the
    // parenthesis around the fields that could not be read.
    if (label_length < LINK_MENU_BUF_SIZE - 1) {
        const char last = label_length == 0 ? '\0' : label[label_length - 1];
        FUZZ_CHECK(last == ')' || (last >= '0' && last <= '9'),
                   "label ends as one of the five forms");
    }
    FUZZ_CHECK(std::memcmp(value_line.data(), data, length) == 0 &&
                   value_line[length] == '\0',
               "value line left as it was");

    link_menu_trx_name_parse(value_line.data(), again.data());
    FUZZ_CHECK(std::strcmp(label.data(), again.data()) == 0,
               "the same label on a second call");
    return 0;
}
