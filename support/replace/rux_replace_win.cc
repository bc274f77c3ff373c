// rux_replace_win: the Windows half of a replacement: the look at the old
// file, a named temporary file in the file's own CR LF line ends, its move
// onto the name, which keeps the old file's ACL and attributes, and the
// write in place under a lock. The steps are rux_replace.h's.
#define _CRT_RAND_S
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "rux.h"
#include "rux_private.h"
#include "rux_replace.h"

// How often, 10 ms apart, the move of the new file is tried again while
// the name is held (another run looking at it or moving its own file onto
// it, a reader) or gone for a moment.
#define RUX_REPLACE_WAITS 100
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

struct Replace_Run {
    const char *name;
    const char *text;
    size_t size;
    char folder[RUX_BUF_SIZE];                 // the folder that name is in
    wchar_t wide_name[RUX_REPLACE_WIDE_SIZE];  // the name's full path
    HANDLE temp;                               // the new file, open to write
    char temp_name[RUX_REPLACE_TEMP_SIZE];     // its name while it has one
    wchar_t wide_temp[RUX_REPLACE_WIDE_SIZE];  // and that name's full path
};

static Rux_Replace_Step look(Replace_Run *run);
static Rux_Replace_Step make_temp(Replace_Run *run, Rux_Replace_Plan plan);
static Rux_Replace_Step match_old(Replace_Run *run);
static Rux_Replace_Step fill_temp(Replace_Run *run, Rux_Replace_Plan plan);
static Rux_Replace_Step move_in(Replace_Run *run);
static Rux_Replace_Step remove_temp(Replace_Run *run, Rux_Replace_Step step);
static Rux_Replace_Step write_in_place(Replace_Run *run);
static bool full_path(const char *name, wchar_t *full);

// Whether a new file is still to take the name.
static bool renaming(Rux_Replace_Plan plan) {
    return plan == RUX_REPLACE_NEW_FILE || plan == RUX_REPLACE_RENAME;
}

int rux_replace_system_write(const char *name, const char *text, size_t size,
                             int flags, Rux_Replace_Error *error) {
    Replace_Run run = {name, text, size, {}, {}, INVALID_HANDLE_VALUE, {}, {}};
    Rux_Replace_Step step = rux_replace_failed(0, name, EINVAL);

    (void)flags;  // every temporary file here has a name
    rux_replace_folder(name, run.folder);
    if (full_path(name, run.wide_name)) {
        step = look(&run);
    }
    if (renaming(step.plan)) {
        step = make_temp(&run, step.plan);
    }
    if (renaming(step.plan)) {
        step = fill_temp(&run, step.plan);
    }
    if (renaming(step.plan)) {
        step = move_in(&run);
    }
    step = remove_temp(&run, step);
    if (step.plan == RUX_REPLACE_IN_PLACE) {
        step = write_in_place(&run);
    }
    rux_replace_report(&step, error);
    return step.plan == RUX_REPLACE_DONE;
}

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

// A failed step whose reason is the system error that the failing call
// left, read right after it.
static Rux_Replace_Step failed_with(int writing, const char *name,
                                    DWORD system_error) {
    return rux_replace_failed(writing, name, errno_of(system_error));
}

// The name's full path in the system's characters, with the prefix that
// lets a path pass MAX_PATH: the name is taken as UTF-8, or in the code
// page that the C library's own opens take where it is no UTF-8. A move
// given a relative name fails under wine.
static bool full_path(const char *name, wchar_t *full) {
    static const wchar_t long_prefix[] = L"\\\\?\\";
    static const wchar_t unc_prefix[] = L"\\\\?\\UNC\\";
    wchar_t wide[RUX_REPLACE_TEMP_SIZE];
    wchar_t plain[RUX_REPLACE_WIDE_SIZE];
    const size_t long_length = sizeof long_prefix / sizeof *long_prefix - 1;
    const size_t unc_length = sizeof unc_prefix / sizeof *unc_prefix - 1;

    const bool utf8 = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name,
                                          -1, wide, RUX_REPLACE_TEMP_SIZE) > 0;
    if (!utf8 && MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1,
                                     wide, RUX_REPLACE_TEMP_SIZE) <= 0) {
        return false;
    }
    const DWORD length =
        GetFullPathNameW(wide, RUX_REPLACE_WIDE_SIZE, plain, nullptr);
    if (length == 0 || length + unc_length >= RUX_REPLACE_WIDE_SIZE) {
        return false;
    }
    const bool share = plain[0] == L'\\' && plain[1] == L'\\';
    const bool long_or_device = share && (plain[2] == L'?' || plain[2] == L'.');
    if (long_or_device) {
        // Already a long path, or a device such as \\.\NUL.
        std::memcpy(full, plain, (length + 1) * sizeof *plain);
    } else if (share) {
        std::memcpy(full, unc_prefix, unc_length * sizeof *plain);
        std::memcpy(full + unc_length, plain + 2, (length - 1) * sizeof *plain);
    } else {
        std::memcpy(full, long_prefix, long_length * sizeof *plain);
        std::memcpy(full + long_length, plain, (length + 1) * sizeof *plain);
    }
    return true;
}

// The name opened as writing it in place would open it, sharing all.
static HANDLE open_shared(const wchar_t *wide_name, DWORD access,
                          DWORD disposition) {
    return CreateFileW(wide_name, access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A plain file with one name is replaced. A reparse point (a symbolic
// link, a junction), a device and a file with more than one name are
// written through, as the user made them. The open that writing in place
// would make judges the ACL and a writer that shares nothing.
static Rux_Replace_Step look(Replace_Run *run) {
    BY_HANDLE_FILE_INFORMATION info;

    const DWORD attributes = GetFileAttributesW(run->wide_name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD system_error = GetLastError();
        if (system_error == ERROR_FILE_NOT_FOUND) {
            return rux_replace_next(RUX_REPLACE_NEW_FILE);
        }
        return failed_with(0, run->name, system_error);
    }
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        return rux_replace_next(RUX_REPLACE_IN_PLACE);
    }
    // A read-only file is refused at once, as an open to write refuses it;
    // the move would replace it, or be refused and tried until the wait
    // ran out.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        return rux_replace_failed(0, run->name, EACCES);
    }
    const HANDLE old_file =
        open_shared(run->wide_name, GENERIC_WRITE, OPEN_EXISTING);
    if (old_file == INVALID_HANDLE_VALUE) {
        const DWORD system_error = GetLastError();
        // Gone since the look at its attributes: another run is moving its
        // menu in.
        if (system_error == ERROR_FILE_NOT_FOUND) {
            return rux_replace_next(RUX_REPLACE_NEW_FILE);
        }
        return failed_with(0, run->name, system_error);
    }
    const bool one_name = GetFileType(old_file) == FILE_TYPE_DISK &&
                          GetFileInformationByHandle(old_file, &info) &&
                          info.nNumberOfLinks <= 1;
    (void)CloseHandle(old_file);
    if (!one_name) {
        return rux_replace_next(RUX_REPLACE_IN_PLACE);
    }
    return rux_replace_next(RUX_REPLACE_RENAME);
}

// temp_name and wide_temp receive a fresh temporary name beside the name;
// false where the system gives no randomness, or the name no full path.
static bool draw_temp_name(Replace_Run *run) {
    unsigned char bytes[RUX_REPLACE_SUFFIX_SIZE];

    for (unsigned char &drawn : bytes) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) {
            return false;
        }
        drawn = static_cast<unsigned char>(value);
    }
    rux_replace_temp_name(run->name, bytes, run->temp_name);
    return full_path(run->temp_name, run->wide_temp);
}

// The new file, made beside the name under a free temporary name: a name
// that another file has is tried again with a fresh suffix. A folder that
// takes no new file leaves the old file to be written in place; any other
// refusal fails the run, and the report names the folder.
static Rux_Replace_Step make_temp(Replace_Run *run, Rux_Replace_Plan plan) {
    for (int i = 0; i < RUX_REPLACE_TRIES; i++) {
        if (!draw_temp_name(run)) {
            run->temp_name[0] = '\0';
            return rux_replace_failed(0, run->folder, EINVAL);
        }
        run->temp = CreateFileW(run->wide_temp, GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (run->temp != INVALID_HANDLE_VALUE) {
            return rux_replace_next(plan);
        }
        const DWORD system_error = GetLastError();
        // The name tried was never made: after this error it is another's.
        run->temp_name[0] = '\0';
        if (system_error == ERROR_ACCESS_DENIED) {
            return rux_replace_next(RUX_REPLACE_IN_PLACE);
        }
        if (system_error != ERROR_FILE_EXISTS) {
            return failed_with(0, run->folder, system_error);
        }
    }
    return rux_replace_failed(0, run->folder, EEXIST);
}

// Gives the new file the old one's ACL and attributes; false where it
// cannot have them.
static bool give_what_it_had(const Replace_Run *run) {
    DWORD needed = 0;
    bool given = false;

    const DWORD attributes = GetFileAttributesW(run->wide_name);
    (void)GetFileSecurityW(run->wide_name, RUX_REPLACE_KEPT_SECURITY, nullptr,
                           0, &needed);
    const bool known = attributes != INVALID_FILE_ATTRIBUTES && needed != 0;
    void *const descriptor =
        known ? HeapAlloc(GetProcessHeap(), 0, needed) : nullptr;
    if (descriptor != nullptr) {
        const DWORD kept = attributes & RUX_REPLACE_KEPT_ATTRIBUTES;
        given = GetFileSecurityW(run->wide_name, RUX_REPLACE_KEPT_SECURITY,
                                 descriptor, needed, &needed) &&
                SetFileSecurityW(run->wide_temp, RUX_REPLACE_KEPT_SECURITY,
                                 descriptor) &&
                SetFileAttributesW(run->wide_temp,
                                   kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
        (void)HeapFree(GetProcessHeap(), 0, descriptor);
    }
    return given;
}

// The new file gets what the old one has, just before each try of the
// move, as the old file may have changed hands since the last. A name gone
// meanwhile takes the new file as a new name; a file that cannot be given
// all the old one had leaves the old one to be written in place.
static Rux_Replace_Step match_old(Replace_Run *run) {
    if (give_what_it_had(run)) {
        return rux_replace_next(RUX_REPLACE_RENAME);
    }
    const bool gone =
        GetFileAttributesW(run->wide_name) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND;
    if (gone) {
        return rux_replace_next(RUX_REPLACE_NEW_FILE);
    }
    return rux_replace_next(RUX_REPLACE_IN_PLACE);
}

// Writes the text with each LF stored as CR LF, as a text-mode stream
// stores it. A write that takes fewer bytes than it was given is a full
// disk, as the system would have said.
static Rux_Replace_Outcome write_text(HANDLE file, const char *text,
                                      size_t size) {
    char chunk[2 * RUX_REPLACE_CHUNK_SIZE];

    for (size_t at = 0; at < size;) {
        DWORD length = 0;
        DWORD done = 0;
        for (; at < size && length < RUX_REPLACE_CHUNK_SIZE; at++) {
            if (text[at] == '\n') {
                chunk[length++] = '\r';
            }
            chunk[length++] = text[at];
        }
        if (!WriteFile(file, chunk, length, &done, nullptr)) {
            return Rux_Replace_Outcome{false, errno_of(GetLastError())};
        }
        if (done != length) {
            return Rux_Replace_Outcome{false, ENOSPC};
        }
    }
    return Rux_Replace_Outcome{true, 0};
}

// The text goes into the new file, which is then closed.
static Rux_Replace_Step fill_temp(Replace_Run *run, Rux_Replace_Plan plan) {
    const Rux_Replace_Outcome wrote =
        write_text(run->temp, run->text, run->size);
    const bool closed = CloseHandle(run->temp);
    const DWORD close_error = GetLastError();
    run->temp = INVALID_HANDLE_VALUE;
    if (!wrote.done) {
        return rux_replace_failed(1, run->name, wrote.reason);
    }
    if (!closed) {
        return failed_with(1, run->name, close_error);
    }
    return rux_replace_next(plan);
}

// Failures of the move that another run or a reader causes for a moment:
// the name is held, is being replaced, or is gone.
static bool passing(DWORD system_error) {
    switch (system_error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        return true;
    default:
        return false;
    }
}

// The new file takes the name in one move, so a reader finds the old file
// or the new one under it, never none. Before each try the name is looked
// at again, as another run may have moved its own file in or the user made
// the name a link since the last look, and the new file is given what the
// old one has. While the name is held or gone for a moment, the look and
// the move are tried again; a name still held after the wait is written in
// place, which a reader that shares the writing allows.
static Rux_Replace_Step move_in(Replace_Run *run) {
    Rux_Replace_Step looked = rux_replace_next(RUX_REPLACE_NEW_FILE);

    for (int i = 0; i <= RUX_REPLACE_WAITS; i++) {
        if (i > 0) {
            Sleep(10);
        }
        looked = look(run);
        if (looked.plan == RUX_REPLACE_RENAME) {
            looked = match_old(run);
        }
        const bool held =
            looked.plan == RUX_REPLACE_FAIL && looked.reason == EACCES;
        if (!renaming(looked.plan) && !held) {
            return looked;
        }
        if (renaming(looked.plan)) {
            if (MoveFileExW(run->wide_temp, run->wide_name,
                            MOVEFILE_REPLACE_EXISTING)) {
                run->temp_name[0] = '\0';
                return rux_replace_next(RUX_REPLACE_DONE);
            }
            const DWORD system_error = GetLastError();
            if (!passing(system_error)) {
                return failed_with(1, run->name, system_error);
            }
        }
    }
    // A name that could not even be looked at fails as the look did.
    if (looked.plan == RUX_REPLACE_FAIL) {
        return looked;
    }
    return rux_replace_next(RUX_REPLACE_IN_PLACE);
}

// A new file that did not take the name goes; one that is gone already is
// gone all the same. A temporary name that cannot be taken away is what
// the report names, so that the user can remove it.
static Rux_Replace_Step remove_temp(Replace_Run *run, Rux_Replace_Step step) {
    if (run->temp != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(run->temp);
        run->temp = INVALID_HANDLE_VALUE;
    }
    if (run->temp_name[0] != '\0' && !DeleteFileW(run->wide_temp)) {
        const DWORD system_error = GetLastError();
        if (system_error != ERROR_FILE_NOT_FOUND) {
            step = failed_with(1, run->temp_name, system_error);
        }
    }
    return step;
}

// Takes the lock that runs of this program hold while they write a file in
// place, so that the file ends as one run's whole text: a lock on one byte
// far past any menu's end, so that readers of the text are never held up
// by it. Done once the file is locked, and where it takes no locks (a
// device, say) and is written without. Fails with RUX_ERROR_HELD where
// another run keeps the lock past the wait, else with the system's reason.
static Rux_Replace_Outcome lock_for_writing(HANDLE file) {
    OVERLAPPED lock_at;

    std::memset(&lock_at, 0, sizeof lock_at);
    lock_at.OffsetHigh = RUX_REPLACE_LOCK_HIGH;
    for (int i = 0; i < RUX_REPLACE_LOCK_TRIES; i++) {
        if (i > 0) {
            Sleep(10);
        }
        if (LockFileEx(file,
                       LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       1, 0, &lock_at)) {
            return Rux_Replace_Outcome{true, 0};
        }
        const DWORD system_error = GetLastError();
        const bool no_locks = system_error == ERROR_INVALID_FUNCTION ||
                              system_error == ERROR_NOT_SUPPORTED ||
                              system_error == ERROR_INVALID_PARAMETER;
        if (no_locks) {
            return Rux_Replace_Outcome{true, 0};
        }
        if (system_error != ERROR_LOCK_VIOLATION) {
            return Rux_Replace_Outcome{false, errno_of(system_error)};
        }
    }
    return Rux_Replace_Outcome{false, RUX_ERROR_HELD};
}

// A file on a disk is locked and cut, as an open to write would cut it, so
// that a run that fails leaves a start of its text, never its text over
// the end of another; then it is given the text.
static Rux_Replace_Step write_through(const Replace_Run *run, HANDLE file) {
    const Rux_Replace_Outcome locked = lock_for_writing(file);
    if (!locked.done) {
        return rux_replace_failed(0, run->name, locked.reason);
    }
    if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
        return failed_with(1, run->name, GetLastError());
    }
    const Rux_Replace_Outcome wrote = write_text(file, run->text, run->size);
    if (!wrote.done) {
        return rux_replace_failed(1, run->name, wrote.reason);
    }
    return rux_replace_next(RUX_REPLACE_DONE);
}

// The text written through the name, as an open to write writes it. A new
// file that the folder refuses is reported under the folder's name.
static Rux_Replace_Step write_in_place(Replace_Run *run) {
    const HANDLE file = open_shared(run->wide_name, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD system_error = GetLastError();
        const bool no_file =
            system_error == ERROR_ACCESS_DENIED &&
            GetFileAttributesW(run->wide_name) == INVALID_FILE_ATTRIBUTES;
        return failed_with(0, no_file ? run->folder : run->name, system_error);
    }
    const Rux_Replace_Step step = write_through(run, file);
    const bool closed = CloseHandle(file);
    const DWORD close_error = GetLastError();
    if (step.plan == RUX_REPLACE_DONE && !closed) {
        return failed_with(1, run->name, close_error);
    }
    return step;
}
