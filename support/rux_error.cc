// rux_error: error reports on standard error, and the end of the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rux.h"

// The report is put together first and written in one piece, so that it
// stays whole beside anything else that writes to standard error.
int Rux_Error_Print(int code, const char *context, const char *line1,
                    const char *line2, const char *line3) {
    std::string report;
    report += context == nullptr ? "rux" : context;
    char code_text[16];
    (void)std::snprintf(code_text, sizeof code_text, ": error %d\n", code);
    report += code_text;
    for (const char *line : {line1, line2, line3}) {
        if (line != nullptr) {
            report += "    ";
            report += line;
            report += '\n';
        }
    }
    (void)std::fwrite(report.data(), 1, report.size(), stderr);
    (void)std::fflush(stderr);
    return 0;
}

void Rux_End_Program(void) {
    std::exit(EXIT_FAILURE);
}
