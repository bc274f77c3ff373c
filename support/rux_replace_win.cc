// rux_replace_win: the Windows half of a replacement: looking at the old
// file, the named temporary file, and its replacement of the old one,
// which keeps the old file's ACL and attributes.
#define _CRT_RAND_S
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "rux.h"
#include "rux_private.h"

// Tries at a free temporary name before giving up; each try takes a fresh
// random suffix, so only a directory full of them runs out.
#define RUX_REPLACE_TRIES 100
// How often, 10 ms apart, the replacement is tried again while a reader
// holds the old file, before the text goes in place instead.
#define RUX_REPLACE_WAITS 20
#define RUX_REPLACE_COPY_SIZE 8192

// The two names in the system's own terms, for the one replacement under
// way, and whether an old file stood under the name.
static wchar_t wide_name[RUX_BUF_SIZE];
static wchar_t wide_temp[RUX_BUF_SIZE];
static int have_old = 0;

// What a Windows file call's failure means in the C library's terms.
static int errno_of(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

// The name in the system's characters, through the same code page as the
// C library's own opens take.
static int widen(const char *name, wchar_t *wide) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide,
                               RUX_BUF_SIZE) > 0;
}

// A reparse point (a symbolic link, a junction) and a file with more than
// one name are written through, as the user linked them.
Rux_Replace_Old rux_replace_old_look(Rux_Replace *replace) {
    BY_HANDLE_FILE_INFORMATION info;
    Rux_Replace_Old old = RUX_REPLACE_OLD_REPLACE;

    have_old = 0;
    if (!widen(replace->name, wide_name)) {
        errno = EINVAL;
        return RUX_REPLACE_OLD_FAILED;
    }
    const DWORD attributes = GetFileAttributesW(wide_name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return RUX_REPLACE_OLD_NONE;
        }
        errno = errno_of(error);
        return RUX_REPLACE_OLD_FAILED;
    }
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        return RUX_REPLACE_OLD_IN_PLACE;
    }
    // The open that writing in place would make judges the read-only
    // attribute, the ACL and a writer that shares nothing.
    const HANDLE old_handle =
        CreateFileW(wide_name, GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old_handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return RUX_REPLACE_OLD_FAILED;
    }
    if (GetFileType(old_handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(old_handle, &info) ||
        info.nNumberOfLinks > 1) {
        old = RUX_REPLACE_OLD_IN_PLACE;
    }
    (void)CloseHandle(old_handle);
    have_old = old == RUX_REPLACE_OLD_REPLACE;
    return old;
}

int rux_replace_temp_create(Rux_Replace *replace, int flags) {
    int fd = -1;

    (void)flags;
    errno = ENAMETOOLONG;
    for (int i = 0; i < RUX_REPLACE_TRIES && rux_replace_temp_name(replace, 0);
         i++) {
        if (!widen(replace->temp_name, wide_temp)) {
            errno = EINVAL;
            break;
        }
        fd = _wopen(wide_temp,
                    _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return 0;
    }
    replace->temp_fd = fd;
    return 1;
}

// The replacement itself carries the old file's ACL and attributes over.
int rux_replace_temp_match(Rux_Replace *replace) {
    (void)replace;
    return 1;
}

FILE *rux_replace_temp_stream(Rux_Replace *replace) {
    FILE *const stream = _fdopen(replace->temp_fd, "w");
    if (stream != nullptr) {
        replace->temp_fd = -1;
    }
    return stream;
}

// A reader that has the old file open without sharing its deletion holds
// up the replacement: it is waited for a moment, and then the text goes in
// place, which such a reader allows.
int rux_replace_temp_commit(Rux_Replace *replace) {
    BOOL moved = FALSE;
    DWORD error = 0;

    for (int i = 0; i <= RUX_REPLACE_WAITS && !moved; i++) {
        if (i > 0) {
            Sleep(10);
        }
        if (have_old) {
            moved =
                ReplaceFileW(wide_name, wide_temp, nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        } else {
            moved =
                MoveFileExW(wide_temp, wide_name, MOVEFILE_REPLACE_EXISTING);
        }
        error = moved ? 0 : GetLastError();
        if (!moved && errno_of(error) != EACCES) {
            break;
        }
    }
    if (moved) {
        replace->temp_name[0] = '\0';
    }
    errno = moved ? 0 : errno_of(error);
    return moved ? 1 : 0;
}

// The temporary file's bytes are already in the file's own line ends.
int rux_replace_temp_copy_in_place(Rux_Replace *replace) {
    static char copy_buf[RUX_REPLACE_COPY_SIZE];
    const int from = _wopen(wide_temp, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    const int to =
        from < 0
            ? -1
            : _wopen(wide_name,
                     _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
    int copied = to >= 0;
    int length = 0;

    (void)replace;
    while (copied && (length = _read(from, copy_buf, sizeof copy_buf)) != 0) {
        copied = length > 0 &&
                 _write(to, copy_buf, static_cast<unsigned>(length)) == length;
    }
    const int copy_errno = errno;
    if (to >= 0 && _close(to) != 0 && copied) {
        copied = 0;
    } else {
        errno = copy_errno;
    }
    if (from >= 0) {
        (void)_close(from);
    }
    return copied;
}

void rux_replace_temp_discard(Rux_Replace *replace) {
    const int discard_errno = errno;

    if (replace->temp_fd >= 0) {
        (void)_close(replace->temp_fd);
        replace->temp_fd = -1;
    }
    if (replace->temp_name[0] != '\0') {
        (void)_wunlink(wide_temp);
        replace->temp_name[0] = '\0';
    }
    errno = discard_errno;
}

void rux_replace_finish(Rux_Replace *replace) {
    rux_replace_temp_discard(replace);
}

FILE *rux_replace_in_place_stream(Rux_Replace *replace) {
    (void)replace;
    return _wfopen(wide_name, L"w");
}

int rux_replace_random(unsigned char *bytes, size_t size) {
    int drawn = 1;

    for (size_t i = 0; drawn && i < size; i++) {
        unsigned int value = 0;
        drawn = rand_s(&value) == 0;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return drawn;
}
