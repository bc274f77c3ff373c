// rux_error: error reports on standard error, and the end of the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rux.h"

#define RUX_REPORT_CODE_SIZE 16
// Each line of a report stands indented under its head.
#define RUX_REPORT_INDENT "    "
#define RUX_REPORT_INDENT_LEN (sizeof RUX_REPORT_INDENT - 1)

// The report is put together first and written in one piece, so that it
// stays whole beside anything else that writes to standard error. Without
// storage for it, it goes out piece by piece rather than not at all; it
// never asks for storage through the library, whose own failure report
// comes here.
int Rux_Error_Print(int code, const char *context, const char *line1,
                    const char *line2, const char *line3) {
    const char *const lines[] = {line1, line2, line3};
    const char *const head = context == nullptr ? "rux" : context;
    const size_t head_length = std::strlen(head);
    char code_text[RUX_REPORT_CODE_SIZE];
    size_t code_length = 0;
    size_t size = 0;
    char *report = nullptr;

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
    return 0;
}

void Rux_End_Program(void) {
    std::exit(EXIT_FAILURE);
}
