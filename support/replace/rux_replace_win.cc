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
// How often, 10 ms apart, the move of the new file is tried again while
// the name is held (another run looking at it or moving its own file onto
// it, a reader) or gone for a moment, and a lock that another run holds is
// tried again.
#define RUX_REPLACE_WAITS 100
#define RUX_REPLACE_LOCK_TRIES 200
// The text's bytes converted at a time; each LF may become two.
#define RUX_REPLACE_CHUNK_SIZE 4096
// Room for a full path in the system's characters, with its long-path
// prefix.
#define RUX_REPLACE_WIDE_SIZE (MAX_PATH + RUX_REPLACE_TEMP_SIZE)
// The attributes that a new file can be given and the old one's user
// chose; the read-only one never gets this far.
#define RUX_REPLACE_KEPT_ATTRIBUTES                                           \
    (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | \
     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
// What of the old file's security descriptor the new one is given: its
// ACL, and whether it takes the folder's inherited entries.
#define RUX_REPLACE_KEPT_SECURITY DACL_SECURITY_INFORMATION

// What a Windows file call's failure means in the C library's terms; a
// failure with no such meaning stays the system's own, as a negative
// number, whose text the reports give.
static int errno_of(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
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
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_FUNCTION:  // its negated code is RUX_ERROR_HELD's
        return EINVAL;
    default:
        return -static_cast<int>(error);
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

// The name's full path in the system's characters, with the prefix that
// lets a path pass MAX_PATH: the name is taken as UTF-8, or in the code
// page that the C library's own opens take where it is no UTF-8. A move
// given a relative name fails under wine.
static int full_path(const char *name, wchar_t *full) {
    static const wchar_t long_prefix[] = L"\\\\?\\";
    static const wchar_t unc_prefix[] = L"\\\\?\\UNC\\";
    wchar_t wide[RUX_REPLACE_TEMP_SIZE];
    wchar_t plain[RUX_REPLACE_WIDE_SIZE];
    const size_t long_length = sizeof long_prefix / sizeof *long_prefix - 1;
    const size_t unc_length = sizeof unc_prefix / sizeof *unc_prefix - 1;

    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide,
                            RUX_REPLACE_TEMP_SIZE) <= 0 &&
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide,
                            RUX_REPLACE_TEMP_SIZE) <= 0) {
        return 0;
    }
    const DWORD length =
        GetFullPathNameW(wide, RUX_REPLACE_WIDE_SIZE, plain, nullptr);
    if (length == 0 || length + unc_length >= RUX_REPLACE_WIDE_SIZE) {
        return 0;
    }
    if (plain[0] == L'\\' && plain[1] == L'\\' &&
        (plain[2] == L'?' || plain[2] == L'.')) {
        // Already a long path, or a device such as \\.\NUL.
        std::memcpy(full, plain, (length + 1) * sizeof *plain);
    } else if (plain[0] == L'\\' && plain[1] == L'\\') {
        std::memcpy(full, unc_prefix, unc_length * sizeof *plain);
        std::memcpy(full + unc_length, plain + 2, (length - 1) * sizeof *plain);
    } else {
        std::memcpy(full, long_prefix, long_length * sizeof *plain);
        std::memcpy(full + long_length, plain, (length + 1) * sizeof *plain);
    }
    return 1;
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
        const DWORD system_error = GetLastError();
        // Gone since the look at its attributes: another run is moving its
        // menu in, and the name is looked at again.
        return system_error == ERROR_FILE_NOT_FOUND
                   ? RUX_REPLACE_NEW_FILE
                   : fail_with(error, 0, name, system_error);
    }
    if (GetFileType(old_file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(old_file, &info) ||
        info.nNumberOfLinks > 1) {
        plan = RUX_REPLACE_IN_PLACE;
    }
    (void)CloseHandle(old_file);
    return plan;
}

// Gives the new file the old one's ACL and attributes. Returns 0 where it
// cannot have them.
static int give_what_it_had(const wchar_t *wide_name,
                            const wchar_t *wide_temp) {
    DWORD needed = 0;
    int given = 0;

    const DWORD attributes = GetFileAttributesW(wide_name);
    (void)GetFileSecurityW(wide_name, RUX_REPLACE_KEPT_SECURITY, nullptr, 0,
                           &needed);
    void *const descriptor =
        attributes == INVALID_FILE_ATTRIBUTES || needed == 0
            ? nullptr
            : HeapAlloc(GetProcessHeap(), 0, needed);
    if (descriptor != nullptr) {
        const DWORD kept = attributes & RUX_REPLACE_KEPT_ATTRIBUTES;
        given = GetFileSecurityW(wide_name, RUX_REPLACE_KEPT_SECURITY,
                                 descriptor, needed, &needed) &&
                SetFileSecurityW(wide_temp, RUX_REPLACE_KEPT_SECURITY,
                                 descriptor) &&
                SetFileAttributesW(wide_temp,
                                   kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
        (void)HeapFree(GetProcessHeap(), 0, descriptor);
    }
    return given;
}

// Failures that another run or a reader causes for a moment: the name is
// held, is being replaced, or is gone.
static int passing(DWORD system_error) {
    switch (system_error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        return 1;
    default:
        return 0;
    }
}

// temp_name and wide_temp receive the name of a new file beside name that
// holds the whole text. Returns plan, or where the folder takes no new
// file, the plan to write in place.
static Rux_Replace_Plan make_new_file(const char *name, const char *text,
                                      size_t size, Rux_Replace_Plan plan,
                                      char *temp_name, wchar_t *wide_temp,
                                      Rux_Replace_Error *error) {
    char folder[RUX_BUF_SIZE];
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
        return system_error == ERROR_ACCESS_DENIED
                   ? RUX_REPLACE_IN_PLACE
                   : fail_with(error, 0, folder, system_error);
    }
    const int wrote = write_text(temp, text, size);
    system_error = wrote ? 0 : GetLastError();
    if (!CloseHandle(temp) && wrote) {
        system_error = GetLastError();
    }
    if (system_error != 0) {
        plan = fail_with(error, 1, name, system_error);
        if (!DeleteFileW(wide_temp)) {
            plan = fail_with(error, 1, temp_name, GetLastError());
        }
    }
    return plan;
}

// The new file takes the name in one move, so a reader finds the old file
// or the new one under it, never none. Before each try the name is looked
// at again, as another run may have moved its own file in or the user made
// the name a link since the last look. While the name is held or gone for
// a moment the move is tried again; a name still held after the wait is
// written in place, which a reader that shares the writing allows.
static Rux_Replace_Plan move_in(const char *name, const wchar_t *wide_name,
                                const char *temp_name, const wchar_t *wide_temp,
                                Rux_Replace_Error *error) {
    Rux_Replace_Plan plan = RUX_REPLACE_FAIL;
    DWORD system_error = 0;
    int moved = 0;

    for (int i = 0; !moved && i <= RUX_REPLACE_WAITS; i++) {
        if (i > 0) {
            Sleep(10);
        }
        plan = look(name, wide_name, error);
        if (plan == RUX_REPLACE_IN_PLACE ||
            (plan == RUX_REPLACE_FAIL && error->number != EACCES)) {
            break;
        }
        if (plan == RUX_REPLACE_RENAME &&
            !give_what_it_had(wide_name, wide_temp)) {
            // A name gone since the look takes the new file as a new name;
            // a file that cannot be given all the old one had is written in
            // place.
            const int gone =
                GetFileAttributesW(wide_name) == INVALID_FILE_ATTRIBUTES &&
                GetLastError() == ERROR_FILE_NOT_FOUND;
            plan = gone ? RUX_REPLACE_NEW_FILE : RUX_REPLACE_IN_PLACE;
            if (!gone) {
                break;
            }
        }
        if (plan != RUX_REPLACE_FAIL) {
            moved =
                MoveFileExW(wide_temp, wide_name, MOVEFILE_REPLACE_EXISTING);
            system_error = moved ? 0 : GetLastError();
            if (!moved && !passing(system_error)) {
                break;
            }
        }
    }
    if (moved) {
        return RUX_REPLACE_DONE;
    }
    if (!DeleteFileW(wide_temp) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return fail_with(error, 1, temp_name, GetLastError());
    }
    if (system_error != 0 && !passing(system_error)) {
        return fail_with(error, 1, name, system_error);
    }
    return plan == RUX_REPLACE_FAIL ? plan : RUX_REPLACE_IN_PLACE;
}

// The text written through the name, while this run holds a lock that
// other runs wait for: the file is cut first, as an open to write would
// cut it, so a run that fails leaves a start of its text, never its text
// over the end of another. The lock covers a byte far past any menu's end,
// so readers of the text are never held up by it.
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
        return rux_replace_fail(error, 1, name, RUX_ERROR_HELD);
    }
    if ((GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) ||
        !write_text(file, text, size)) {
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
    wchar_t wide_name[RUX_REPLACE_WIDE_SIZE];
    wchar_t wide_temp[RUX_REPLACE_WIDE_SIZE];
    char temp_name[RUX_REPLACE_TEMP_SIZE];

    (void)flags;  // every temporary file here has a name
    Rux_Replace_Plan plan = full_path(name, wide_name)
                                ? look(name, wide_name, error)
                                : rux_replace_fail(error, 0, name, EINVAL);
    if (plan == RUX_REPLACE_NEW_FILE || plan == RUX_REPLACE_RENAME) {
        plan =
            make_new_file(name, text, size, plan, temp_name, wide_temp, error);
    }
    if (plan == RUX_REPLACE_NEW_FILE || plan == RUX_REPLACE_RENAME) {
        plan = move_in(name, wide_name, temp_name, wide_temp, error);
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
