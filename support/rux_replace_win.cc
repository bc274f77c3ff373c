// rux_replace_win: the Windows half of a replacement: the look at the old
// file, a named temporary file in the file's own CR LF line ends, its
// replacement of the old one, which keeps the old file's ACL and
// attributes, and the write in place under a lock.
#define _CRT_RAND_S
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "rux.h"
#include "rux_private.h"
#include "rux_replace.h"

// Tries at a free temporary name before giving up; each try takes a fresh
// random suffix, so only a folder full of them runs out.
#define RUX_REPLACE_TRIES 100
// How often, 10 ms apart, the replacement is tried again while a reader
// holds the old file, and a lock that another run holds is tried again.
#define RUX_REPLACE_WAITS 20
#define RUX_REPLACE_LOCK_TRIES 200
// The text's bytes converted at a time; each LF may become two.
#define RUX_REPLACE_CHUNK_SIZE 4096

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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

static Rux_Replace_Plan fail_with(Rux_Replace_Error *error, int writing,
                                  const char *name, DWORD system_error) {
    return rux_replace_fail(error, writing, name, errno_of(system_error));
}

// The name opened as writing it in place would open it, sharing all.
static HANDLE open_shared(const wchar_t *wide_name, DWORD access,
                          DWORD disposition) {
    return CreateFileW(wide_name, access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The name's full path in the system's characters, through the same code
// page as the C library's own opens take: a replacement and a move given
// a relative name fail.
static int full_path(const char *name, wchar_t *full) {
    wchar_t wide[RUX_REPLACE_TEMP_SIZE];
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide,
                            RUX_REPLACE_TEMP_SIZE) <= 0) {
        return 0;
    }
    const DWORD length =
        GetFullPathNameW(wide, MAX_PATH + RUX_BUF_SIZE, full, nullptr);
    return length > 0 && length < MAX_PATH + RUX_BUF_SIZE;
}

// Writes the text with each LF stored as CR LF, as a text-mode stream
// stores it.
static int write_text(HANDLE file, const char *text, size_t size) {
    char chunk[2 * RUX_REPLACE_CHUNK_SIZE];
    DWORD done = 0;
    int wrote = 1;

    for (size_t at = 0; wrote && at < size;) {
        DWORD length = 0;
        for (; at < size && length < RUX_REPLACE_CHUNK_SIZE; at++) {
            if (text[at] == '\n') {
                chunk[length++] = '\r';
            }
            chunk[length++] = text[at];
        }
        wrote =
            WriteFile(file, chunk, length, &done, nullptr) && done == length;
    }
    return wrote;
}

// A reparse point (a symbolic link, a junction), a device and a file with
// more than one name are written through, as the user made them. The open
// that writing in place would make judges the read-only attribute, the ACL
// and a writer that shares nothing.
static Rux_Replace_Plan look(const char *name, const wchar_t *wide_name,
                             Rux_Replace_Error *error) {
    BY_HANDLE_FILE_INFORMATION info;
    Rux_Replace_Plan plan = RUX_REPLACE_RENAME;

    const DWORD attributes = GetFileAttributesW(wide_name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD system_error = GetLastError();
        return system_error == ERROR_FILE_NOT_FOUND
                   ? RUX_REPLACE_NEW_FILE
                   : fail_with(error, 0, name, system_error);
    }
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        return RUX_REPLACE_IN_PLACE;
    }
    const HANDLE old_file =
        open_shared(wide_name, GENERIC_WRITE, OPEN_EXISTING);
    if (old_file == INVALID_HANDLE_VALUE) {
        return fail_with(error, 0, name, GetLastError());
    }
    if (GetFileType(old_file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(old_file, &info) ||
        info.nNumberOfLinks > 1) {
        plan = RUX_REPLACE_IN_PLACE;
    }
    (void)CloseHandle(old_file);
    return plan;
}

// Whether the old file may be deleted now, which its replacement takes: a
// reader that shares no deletion holds it up, and a replacement tried then
// may leave files of its own behind.
static int deletable(const wchar_t *wide_name) {
    const HANDLE file = open_shared(wide_name, DELETE, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(file);
    }
    return file != INVALID_HANDLE_VALUE;
}

// The text goes to a new file beside the name, which then takes the name:
// a replacement keeps the old file's ACL and attributes. A reader that has
// the old file open without sharing its deletion holds the replacement
// up: it is waited for a moment, and then the text goes in place, which
// such a reader allows.
static Rux_Replace_Plan write_new_file(const char *name,
                                       const wchar_t *wide_name,
                                       const char *text, size_t size,
                                       Rux_Replace_Plan plan,
                                       Rux_Replace_Error *error) {
    char folder[RUX_BUF_SIZE];
    char temp_name[RUX_REPLACE_TEMP_SIZE];
    wchar_t wide_temp[MAX_PATH + RUX_BUF_SIZE];
    HANDLE temp = INVALID_HANDLE_VALUE;
    DWORD system_error = ERROR_FILE_EXISTS;

    rux_replace_folder(name, folder);
    for (int i = 0; i < RUX_REPLACE_TRIES && temp == INVALID_HANDLE_VALUE &&
                    system_error == ERROR_FILE_EXISTS;
         i++) {
        if (!rux_replace_temp_name(name, temp_name) ||
            !full_path(temp_name, wide_temp)) {
            return rux_replace_fail(error, 0, folder, EINVAL);
        }
        temp = CreateFileW(wide_temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        system_error = temp == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    if (temp == INVALID_HANDLE_VALUE) {
        return errno_of(system_error) == EACCES
                   ? RUX_REPLACE_IN_PLACE
                   : fail_with(error, 0, folder, system_error);
    }
    const int wrote = write_text(temp, text, size);
    system_error = wrote ? 0 : GetLastError();
    if (!CloseHandle(temp) && wrote) {
        system_error = GetLastError();
    }
    BOOL moved = FALSE;
    for (int i = 0; system_error == 0 && i <= RUX_REPLACE_WAITS && !moved;
         i++) {
        if (i > 0) {
            Sleep(10);
        }
        moved =
            plan == RUX_REPLACE_RENAME
                ? deletable(wide_name) &&
                      ReplaceFileW(wide_name, wide_temp, nullptr,
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                   nullptr)
                : MoveFileExW(wide_temp, wide_name, MOVEFILE_REPLACE_EXISTING);
        if (!moved && errno_of(GetLastError()) != EACCES) {
            system_error = GetLastError();
        }
    }
    if (!moved) {
        (void)DeleteFileW(wide_temp);
    }
    if (system_error != 0) {
        return fail_with(error, 1, name, system_error);
    }
    return moved ? RUX_REPLACE_DONE : RUX_REPLACE_IN_PLACE;
}

// The text written through the name over what the file held, and the rest
// of a longer old file cut off, while this run holds a lock that other runs
// wait for. The lock covers a byte far past any menu's end, so readers of
// the text are never held up by it.
static Rux_Replace_Plan write_in_place(const char *name,
                                       const wchar_t *wide_name,
                                       const char *text, size_t size,
                                       Rux_Replace_Error *error) {
    char folder[RUX_BUF_SIZE];
    OVERLAPPED lock_at;
    DWORD system_error = 0;

    const HANDLE file = open_shared(wide_name, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        system_error = GetLastError();
        rux_replace_folder(name, folder);
        return fail_with(
            error, 0,
            system_error == ERROR_ACCESS_DENIED &&
                    GetFileAttributesW(wide_name) == INVALID_FILE_ATTRIBUTES
                ? folder
                : name,
            system_error);
    }
    std::memset(&lock_at, 0, sizeof lock_at);
    lock_at.OffsetHigh = 0x7FFFFFFF;
    int waiting = 1;
    for (int i = 0; i < RUX_REPLACE_LOCK_TRIES && waiting; i++) {
        if (i > 0) {
            Sleep(10);
        }
        // A file that takes no locks, a device say, is written without.
        waiting = !LockFileEx(
                      file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                      0, 1, 0, &lock_at) &&
                  GetLastError() == ERROR_LOCK_VIOLATION;
    }
    if (waiting) {
        (void)CloseHandle(file);
        return rux_replace_fail(error, 1, name, EAGAIN);
    }
    if (!write_text(file, text, size) ||
        (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file))) {
        system_error = GetLastError();
    }
    if (!CloseHandle(file) && system_error == 0) {
        system_error = GetLastError();
    }
    return system_error != 0 ? fail_with(error, 1, name, system_error)
                             : RUX_REPLACE_DONE;
}

int rux_replace_system_write(const char *name, const char *text, size_t size,
                             int flags, Rux_Replace_Error *error) {
    wchar_t wide_name[MAX_PATH + RUX_BUF_SIZE];

    (void)flags;  // every temporary file here has a name
    Rux_Replace_Plan plan = full_path(name, wide_name)
                                ? look(name, wide_name, error)
                                : rux_replace_fail(error, 0, name, EINVAL);
    if (plan == RUX_REPLACE_NEW_FILE || plan == RUX_REPLACE_RENAME) {
        plan = write_new_file(name, wide_name, text, size, plan, error);
    }
    if (plan == RUX_REPLACE_IN_PLACE) {
        plan = write_in_place(name, wide_name, text, size, error);
    }
    return plan == RUX_REPLACE_DONE;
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
