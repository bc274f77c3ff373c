// rux_program: readying the process at the start of the program, the flush
// of its output, and its end.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "rux.h"

void Rux_End_Program(void) {
    std::exit(EXIT_FAILURE);
}

// A closed standard stream is given the null device read-only: the next
// file the program opens would otherwise take its number, and a message
// meant for the stream would land in that file. A write past the file-size
// limit fails with its reason, which is reported, instead of ending the
// program unreported.
void Rux_Start_Program(void) {
#if !defined(_WIN32)
    (void)std::signal(SIGXFSZ, SIG_IGN);
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null_fd = open("/dev/null", O_RDONLY);
            if (null_fd >= 0 && null_fd != fd) {
                (void)close(null_fd);
            }
        }
    }
#endif
}

// Buffered output meets a full device or a closed stream only when it is
// flushed, so the flush is where the loss shows.
int Rux_Output_Flush(const char *context) {
    int flushed = 0;

    errno = 0;
    flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!flushed) {
        const int flush_errno = errno != 0 ? errno : EIO;
        (void)Rux_Error_Print(1, context, "Cannot write to standard output.",
                              std::strerror(flush_errno), nullptr);
    }
    return flushed;
}
