// rux_replace: writing a file so that it is replaced whole or not at all,
// through a temporary file beside it that is renamed over it at the end,
// where that keeps all that the old file had; else written in place.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rux.h"
#include "rux_private.h"

// The random letters and digits that end a temporary file's name.
#define RUX_REPLACE_SUFFIX_SIZE 6

static void set_error(Rux_Replace *replace, const char *name,
                      int error_number) {
    rux_copy_out(rux_view_of(name), replace->error_name);
    replace->error_number = error_number != 0 ? error_number : EIO;
}

// A suffix that two processes starting together still draw differently:
// the system's randomness, or where it has none a mix of what differs
// between them, the address of a stack variable and a counter.
static void random_suffix(char *out) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long counter = 0;
    unsigned char bytes[RUX_REPLACE_SUFFIX_SIZE];

    if (!rux_replace_random(bytes, sizeof bytes)) {
        unsigned long long state =
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&out)) ^
            (++counter * 0x9E3779B97F4A7C15ULL);
        for (unsigned char &byte : bytes) {
            state ^= state >> 33;
            state *= 0xFF51AFD7ED558CCDULL;
            state ^= state >> 29;
            byte = static_cast<unsigned char>(state >> 24);
        }
    }
    for (int i = 0; i < RUX_REPLACE_SUFFIX_SIZE; i++) {
        out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
    }
    out[RUX_REPLACE_SUFFIX_SIZE] = '\0';
}

int rux_replace_temp_name(Rux_Replace *replace, int unnamed) {
    const size_t dir_length = rux_folder_length(replace->name);
    const char *const base = replace->name + dir_length;
    const size_t base_length = std::strlen(base);
    const size_t length =
        unnamed ? dir_length
                : dir_length + 1 + base_length + 1 + RUX_REPLACE_SUFFIX_SIZE;
    char *out = replace->temp_name;

    if (length >= sizeof replace->temp_name) {
        return 0;
    }
    std::memcpy(out, replace->name, dir_length);
    out += dir_length;
    if (!unnamed) {
        *out++ = '.';
        std::memcpy(out, base, base_length);
        out += base_length;
        *out++ = '.';
        random_suffix(out);
        out += RUX_REPLACE_SUFFIX_SIZE;
    }
    *out = '\0';
    return 1;
}

int Rux_Replace_Open(Rux_Replace *replace, const char *name, int flags) {
    std::memset(replace, 0, sizeof *replace);
    replace->temp_fd = -1;
    replace->temp_read_fd = -1;
    replace->old_fd = -1;
    if (std::strlen(name) >= sizeof replace->name) {
        set_error(replace, name, ENAMETOOLONG);
        return 0;
    }
    rux_copy_out(rux_view_of(name), replace->name);
    const Rux_Replace_Old old = rux_replace_old_look(replace);
    if (old == RUX_REPLACE_OLD_FAILED) {
        set_error(replace, name, errno);
        return 0;
    }
    replace->in_place = old == RUX_REPLACE_OLD_IN_PLACE;
    if (!replace->in_place) {
        if (rux_replace_temp_create(replace, flags)) {
            if (old == RUX_REPLACE_OLD_NONE ||
                rux_replace_temp_match(replace)) {
                replace->stream = rux_replace_temp_stream(replace);
            }
            if (replace->stream == nullptr) {
                // What the old file has could not be given to the new one,
                // or no stream could be had: the name itself is left.
                rux_replace_temp_discard(replace);
                replace->in_place = 1;
            }
        } else if (errno == EACCES || errno == EPERM || errno == EROFS) {
            // A directory closed to new files may still hold a file that
            // may be written: that is the one way left to write it. The
            // name tried was never made, so it is not one to remove.
            replace->temp_name[0] = '\0';
            replace->in_place = 1;
        } else {
            set_error(replace,
                      replace->temp_name[0] != '\0' ? replace->temp_name : name,
                      errno);
            // The name tried was never made: after a run of EEXIST it is
            // another's file, which the finish must not remove.
            replace->temp_name[0] = '\0';
            rux_replace_finish(replace);
            return 0;
        }
    }
    if (replace->in_place) {
        replace->stream = rux_replace_in_place_stream(replace);
        if (replace->stream == nullptr) {
            set_error(replace, name, errno);
            rux_replace_finish(replace);
            return 0;
        }
    }
    errno = 0;
    return 1;
}

// Closes the stream. A close that fails after writes that all succeeded
// makes the close's reason the failure's; an earlier failure keeps its own.
static void close_stream(Rux_Replace *replace, int *written, int *write_errno) {
    if (std::fclose(replace->stream) != 0 && *written) {
        *written = 0;
        *write_errno = errno;
    }
    replace->stream = nullptr;
}

int Rux_Replace_Close(Rux_Replace *replace) {
    int written = 0;
    int write_errno = 0;

    if (replace->stream == nullptr) {
        set_error(replace, replace->name, EBADF);
        return 0;
    }
    // A write that failed left its reason in errno, which nothing since
    // has touched unless a later write failed too.
    write_errno = errno;
    written = !std::ferror(replace->stream);
    if (written) {
        errno = 0;
        written =
            std::fflush(replace->stream) == 0 && !std::ferror(replace->stream);
        write_errno = errno;
    }
    close_stream(replace, &written, &write_errno);
    // A temporary file that was not written whole is dropped, and the old
    // file stays: a full device loses nothing.
    if (written && !replace->in_place && !rux_replace_temp_commit(replace)) {
        replace->in_place = 1;
        written = rux_replace_temp_copy_in_place(replace);
        write_errno = errno;
    }
    rux_replace_finish(replace);
    if (!written) {
        set_error(replace, replace->name, write_errno);
    }
    return written;
}
