// rux_field: cutting a text into fields at a separator, and reading decimal
// integers out of texts.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "rux.h"
#include "rux_private.h"

void Rux_Str_Head_Field(const char *s, char sep, char *out) {
    const std::string_view text = rux_view_of(s);
    rux_copy_out(rux_view_first(text, text.find(sep)), out);
}

void Rux_Str_Tail_Field(const char *s, char sep, char *out) {
    const std::string_view text = rux_view_of(s);
    const size_t last = text.rfind(sep);
    rux_copy_out(
        last == std::string_view::npos ? text : rux_view_from(text, last + 1),
        out);
}

void Rux_Str_Strip_Tail_Field(const char *s, char sep, char *out) {
    const std::string_view text = rux_view_of(s);
    const size_t last = text.rfind(sep);
    rux_copy_out(last == std::string_view::npos ? std::string_view()
                                                : rux_view_first(text, last),
                 out);
}

void Rux_Str_Strip_Head_Fields(const char *s, char sep, int n, char *out) {
    std::string_view text = rux_view_of(s);
    for (int i = 0; i < n; i++) {
        const size_t next = text.find(sep);
        if (next == std::string_view::npos) {
            text = std::string_view();
            break;
        }
        text = rux_view_from(text, next + 1);
    }
    rux_copy_out(text, out);
}

void Rux_Str_Strip_Line_End(const char *s, char *out) {
    std::string_view text = rux_view_of(s);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    rux_copy_out(text, out);
}

// The text from the first character on that is no blank.
static std::string_view skip_blanks(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && rux_is_blank(text[start])) {
        start++;
    }
    return rux_view_from(text, start);
}

int Rux_Str_Key_Word(const char *s, const char *key, char *out) {
    if (!Rux_String_Equal_Start(s, key)) {
        return 0;
    }
    std::string_view text =
        skip_blanks(rux_view_from(rux_view_of(s), rux_view_of(key).size()));
    if (text.empty() || text.front() != ':') {
        return 0;
    }
    text = skip_blanks(rux_view_from(text, 1));
    size_t length = 0;
    while (length < text.size() && !rux_is_blank(text[length])) {
        length++;
    }
    if (length == 0) {
        return 0;
    }
    rux_copy_out(rux_view_first(text, length), out);
    return 1;
}

// Reads an optional sign and a run of digits from the start of text. Gives
// false when no digit is there or the value leaves the signed 32-bit range;
// otherwise the value and, in *used, how many characters it took.
// from_chars takes a '-' but not a '+', so a '+' is stepped over here, and
// only where a digit follows it: "+-7" is no number.
static bool scan_decimal(std::string_view text, int32_t *value, size_t *used) {
    size_t start = 0;
    if (text.size() >= 2 && text[0] == '+' && text[1] >= '0' &&
        text[1] <= '9') {
        start = 1;
    }
    if (start == text.size()) {  // an empty view may have no data pointer
        return false;
    }
    int32_t scanned = 0;
    const std::from_chars_result result = std::from_chars(
        text.data() + start, text.data() + text.size(), scanned);
    if (result.ec != std::errc()) {
        return false;
    }
    *value = scanned;
    *used = static_cast<size_t>(result.ptr - text.data());
    return true;
}

int Rux_Str_Is_Integer(const char *s) {
    int value = 0;
    return Rux_Str_To_Int(s, &value);
}

int Rux_Str_To_Int(const char *s, int *value) {
    const std::string_view text = rux_view_of(s);
    int32_t scanned = 0;
    size_t used = 0;
    if (!scan_decimal(text, &scanned, &used) || used != text.size()) {
        return 0;
    }
    *value = scanned;
    return 1;
}

int Rux_Str_Scan_Int(const char *s, int *value) {
    const std::string_view text = skip_blanks(rux_view_of(s));
    int32_t scanned = 0;
    size_t used = 0;
    if (!scan_decimal(text, &scanned, &used)) {
        return 0;
    }
    *value = scanned;
    return 1;
}
