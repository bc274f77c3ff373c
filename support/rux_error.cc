// rux_error: error reports on standard error, each written in one piece.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "rux.h"
#include "rux_private.h"

// Room for ": error ", the longest int there is and the line end.
#define RUX_REPORT_CODE_SIZE 24
// Each line of a report stands indented under its head.
#define RUX_REPORT_INDENT "    "
#define RUX_REPORT_INDENT_LEN (sizeof RUX_REPORT_INDENT - 1)
#define RUX_REPORT_LINES 4

// The report is put together first and written in one piece, so that it
// stays whole beside anything else that writes to standard error. Without
// storage for it, it goes out piece by piece rather than not at all; it
// never asks for storage through the library, whose own failure report
// comes here.
static void print_report(int code, const char *context,
                         const char *const (&lines)[RUX_REPORT_LINES]) {
    const char *const head = context == nullptr ? "rux" : context;
    const size_t head_length = std::strlen(head);
    char code_text[RUX_REPORT_CODE_SIZE];
    size_t code_length = 0;
    size_t size = 0;
    char *report = nullptr;

    // The buffer holds the longest code there is, so no report loses its
    // head line's end.
    (void)std::snprintf(code_text, sizeof code_text, ": error %d\n", code);
    code_length = std::strlen(code_text);
    size = head_length + code_length;
    for (const char *line : lines) {
        if (line != nullptr) {
            size += RUX_REPORT_INDENT_LEN + std::strlen(line) + 1;
        }
    }
    report = static_cast<char *>(std::malloc(size));
    if (report == nullptr) {
        (void)std::fputs(head, stderr);
        (void)std::fputs(code_text, stderr);
        for (const char *line : lines) {
            if (line != nullptr) {
                (void)std::fprintf(stderr, RUX_REPORT_INDENT "%s\n", line);
            }
        }
    } else {
        char *end = report;
        std::memcpy(end, head, head_length);
        end += head_length;
        std::memcpy(end, code_text, code_length);
        end += code_length;
        for (const char *line : lines) {
            if (line != nullptr) {
                const size_t length = std::strlen(line);
                std::memcpy(end, RUX_REPORT_INDENT, RUX_REPORT_INDENT_LEN);
                end += RUX_REPORT_INDENT_LEN;
                std::memcpy(end, line, length);
                end += length;
                *end++ = '\n';
            }
        }
        (void)std::fwrite(report, 1, size, stderr);
        std::free(report);
    }
    (void)std::fflush(stderr);
}

int Rux_Error_Print(int code, const char *context, const char *line1,
                    const char *line2, const char *line3) {
    const char *const lines[RUX_REPORT_LINES] = {line1, line2, line3, nullptr};

    print_report(code, context, lines);
    return 0;
}

// line receives "name: reason" in at most RUX_BUF_SIZE - 1 characters.
// The reason is what tells the user what to do, so a name too long for
// the rest is shortened instead: its middle gives way to "...", and its
// start and its end, where the file's own name is, stay.
static void name_and_reason(const char *name, const char *reason, char *line) {
    static const char separator[] = ": ";
    static const char ellipsis[] = "...";
    const size_t name_length = std::strlen(name);
    const size_t reason_length = std::strlen(reason);
    const size_t fixed = sizeof separator - 1 + reason_length;
    size_t room = fixed < RUX_BUF_SIZE - 1 ? RUX_BUF_SIZE - 1 - fixed : 0;
    char *end = line;

    if (name_length <= room) {
        std::memcpy(end, name, name_length);
        end += name_length;
    } else if (room > sizeof ellipsis - 1) {
        room -= sizeof ellipsis - 1;
        const size_t head = room / 2;
        const size_t tail = room - head;
        std::memcpy(end, name, head);
        end += head;
        std::memcpy(end, ellipsis, sizeof ellipsis - 1);
        end += sizeof ellipsis - 1;
        std::memcpy(end, name + name_length - tail, tail);
        end += tail;
    }
    if (end != line) {
        std::memcpy(end, separator, sizeof separator - 1);
        end += sizeof separator - 1;
    }
    const size_t left = static_cast<size_t>(line + RUX_BUF_SIZE - 1 - end);
    const size_t kept = reason_length < left ? reason_length : left;
    std::memcpy(end, reason, kept);
    end[kept] = '\0';
}

// The system's text for error_number: the C library's for an errno, and on
// Windows the system's own for the negative number of a failure that has
// no errno, without its line end and full stop.
static const char *reason_of(int error_number, char *text) {
#if defined(_WIN32)
    wchar_t wide[RUX_BUF_SIZE];
    if (error_number < 0 &&
        FormatMessageW(
            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(-error_number), 0, wide, RUX_BUF_SIZE,
            nullptr) > 0 &&
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, RUX_BUF_SIZE, nullptr,
                            nullptr) > 0) {
        size_t length = std::strlen(text);
        while (length > 0 &&
               (rux_is_blank(text[length - 1]) || text[length - 1] == '.')) {
            text[--length] = '\0';
        }
        if (length > 0) {
            return text;
        }
    }
#else
    (void)text;
#endif
    return std::strerror(error_number);
}

int Rux_Error_Print_Reason(int code, const char *context, const char *line1,
                           const char *line2, const char *line3,
                           const char *name, int error_number) {
    char reason_buf[RUX_BUF_SIZE];
    char system_text[RUX_BUF_SIZE];
    const char *reason = error_number == RUX_ERROR_HELD
                             ? "Held by another run of the program"
                             : reason_of(error_number, system_text);

    if (name != nullptr) {
        name_and_reason(name, reason, reason_buf);
        reason = reason_buf;
    }
    const char *const lines[RUX_REPORT_LINES] = {line1, line2, line3, reason};
    print_report(code, context, lines);
    return 0;
}
