// Tests of the Windows half of a replacement: the paths a run takes under
// readers and other runs, what the new file keeps of the old one, Windows
// names, and the system's failures, made through stand-ins for the
// library's calls of the system.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "rux.h"
#include "rux_private.h"
#include "rux_replace.h"
#include "rux_replace_test.h"
#include "test_util.h"

namespace {

// What a thread that holds a handle for a moment does: reads what it can,
// waits, and closes the handle.
struct Held_Handle {
    HANDLE handle;
    DWORD milliseconds;
    char *bytes;  // receives what the handle reads, or null
    DWORD size;
};

DWORD WINAPI hold_then_close(void *argument) {
    const Held_Handle *const held = static_cast<Held_Handle *>(argument);
    DWORD got = 0;
    if (held->bytes != nullptr) {
        (void)ReadFile(held->handle, held->bytes, held->size, &got, nullptr);
    }
    Sleep(held->milliseconds);
    (void)CloseHandle(held->handle);
    delete held;
    return 0;
}

// A thread that reads from handle into bytes, if any, and closes it after
// milliseconds; the caller waits for the thread and closes it.
HANDLE close_later(HANDLE handle, DWORD milliseconds, char *bytes = nullptr,
                   DWORD size = 0) {
    Held_Handle *const held =
        new Held_Handle{handle, milliseconds, bytes, size};
    return CreateThread(nullptr, 0, hold_then_close, held, 0, nullptr);
}

// The library's calls of the system, failed on purpose: the entry for
// function in librux.dll's table of imports, which each call goes through,
// is pointed at a stand-in. Returns the function it stood for, or null.
void *stand_in(const char *function, void *replacement) {
    auto *const base =
        reinterpret_cast<unsigned char *>(GetModuleHandleW(L"librux.dll"));
    if (base == nullptr) {
        return nullptr;
    }
    const auto *const dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    const auto *const nt =
        reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto *descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(
        base + imports.VirtualAddress);
    for (; imports.VirtualAddress != 0 && descriptor->Name != 0; descriptor++) {
        auto *name_entry = reinterpret_cast<IMAGE_THUNK_DATA *>(
            base + descriptor->OriginalFirstThunk);
        auto *entry =
            reinterpret_cast<IMAGE_THUNK_DATA *>(base + descriptor->FirstThunk);
        for (; name_entry->u1.AddressOfData != 0; name_entry++, entry++) {
            if (IMAGE_SNAP_BY_ORDINAL(name_entry->u1.Ordinal)) {
                continue;
            }
            const auto *const by_name =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(
                    base + name_entry->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(by_name->Name),
                            function) != 0) {
                continue;
            }
            DWORD old_protection = 0;
            void *const original = reinterpret_cast<void *>(entry->u1.Function);
            (void)VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function,
                                 PAGE_READWRITE, &old_protection);
            entry->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            (void)VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function,
                                 old_protection, &old_protection);
            return original;
        }
    }
    return nullptr;
}

// The calls below fail with their error while their count is above 0, one
// count a call, once they have let the first skip calls pass; a count of
// -1 fails them all.
struct Failing_Call {
    DWORD error;
    int count;
    int skip;
};

// What the stand-ins below do instead of the system's calls, and what they
// note of the library's calls; each test starts with all of it cleared.
struct Replace_Faults {
    Failing_Call move_fails;
    Failing_Call write_fails;
    // CreateFileW by how it opens: making a new file, the open of a look at
    // the name, the open of a write in place.
    Failing_Call create_new_fails;
    Failing_Call open_existing_fails;
    Failing_Call open_always_fails;
    Failing_Call lock_fails;
    // Set: each WriteFile writes half of what it is given and says it
    // succeeded, as a nearly full disk may.
    bool writes_cut_short;
    // Set: names that end in "\m" carry the reparse-point attribute, as a
    // symbolic link or a junction does.
    bool reparse_point;
    // Set: GetFullPathNameW gives this path, whatever it is asked.
    const wchar_t *full_path;
    // Set: the ANSI code page is Windows-1252, whatever the system's is.
    bool ansi_is_1252;
    // Set: someone else removes the new file just before the move is tried.
    bool temp_removed_at_move;
    // Set: someone else opens the new file, sharing no deletion, just
    // before the move is tried, and holds it in held_temp.
    bool temp_held_at_move;
    HANDLE held_temp;
    // The names that CreateFileW was asked to make, and the last name that
    // GetFileAttributesW was asked about.
    std::vector<std::wstring> new_names;
    std::wstring attributes_asked;
};
Replace_Faults faults;

decltype(&MoveFileExW) real_move = nullptr;
decltype(&WriteFile) real_write = nullptr;
decltype(&CreateFileW) real_create = nullptr;
decltype(&LockFileEx) real_lock = nullptr;
decltype(&GetFileAttributesW) real_attributes = nullptr;
decltype(&GetFullPathNameW) real_full_path = nullptr;
decltype(&MultiByteToWideChar) real_to_wide = nullptr;

// Whether a call fails now, counting it.
bool fails_now(Failing_Call *call) {
    if (call->skip > 0) {
        call->skip--;
        return false;
    }
    if (call->count == 0) {
        return false;
    }
    if (call->count > 0) {
        call->count--;
    }
    SetLastError(call->error);
    return true;
}

BOOL WINAPI failing_move(const wchar_t *from, const wchar_t *to, DWORD flags) {
    if (faults.temp_removed_at_move) {
        (void)DeleteFileW(from);
    }
    if (faults.temp_held_at_move && faults.held_temp == nullptr) {
        faults.held_temp =
            CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return fails_now(&faults.move_fails) ? FALSE : real_move(from, to, flags);
}

BOOL WINAPI failing_write(HANDLE file, const void *bytes, DWORD size,
                          DWORD *done, OVERLAPPED *overlapped) {
    if (fails_now(&faults.write_fails)) {
        return FALSE;
    }
    return real_write(file, bytes, faults.writes_cut_short ? size / 2 : size,
                      done, overlapped);
}

HANDLE WINAPI failing_create(const wchar_t *name, DWORD access, DWORD share,
                             SECURITY_ATTRIBUTES *security, DWORD disposition,
                             DWORD attributes, HANDLE model) {
    Failing_Call *call = nullptr;
    switch (disposition) {
    case CREATE_NEW:
        faults.new_names.push_back(name);
        call = &faults.create_new_fails;
        break;
    case OPEN_EXISTING:
        call = &faults.open_existing_fails;
        break;
    case OPEN_ALWAYS:
        call = &faults.open_always_fails;
        break;
    default:
        break;
    }
    if (call != nullptr && fails_now(call)) {
        return INVALID_HANDLE_VALUE;
    }
    return real_create(name, access, share, security, disposition, attributes,
                       model);
}

BOOL WINAPI failing_lock(HANDLE file, DWORD flags, DWORD reserved, DWORD low,
                         DWORD high, OVERLAPPED *overlapped) {
    return fails_now(&faults.lock_fails)
               ? FALSE
               : real_lock(file, flags, reserved, low, high, overlapped);
}

DWORD WINAPI noted_attributes(const wchar_t *name) {
    faults.attributes_asked = name;
    // No share is reached for: a path on one is only noted.
    if (std::wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
        SetLastError(ERROR_BAD_NETPATH);
        return INVALID_FILE_ATTRIBUTES;
    }
    const DWORD attributes = real_attributes(name);
    const std::wstring whole = name;
    const bool the_name =
        whole.size() >= 2 && whole.compare(whole.size() - 2, 2, L"\\m") == 0;
    return faults.reparse_point && the_name &&
                   attributes != INVALID_FILE_ATTRIBUTES
               ? attributes | FILE_ATTRIBUTE_REPARSE_POINT
               : attributes;
}

DWORD WINAPI given_full_path(const wchar_t *name, DWORD size, wchar_t *full,
                             wchar_t **file_part) {
    if (faults.full_path == nullptr) {
        return real_full_path(name, size, full, file_part);
    }
    const size_t length = std::wcslen(faults.full_path);
    if (length >= size) {
        return static_cast<DWORD>(length + 1);
    }
    std::wmemcpy(full, faults.full_path, length + 1);
    return static_cast<DWORD>(length);
}

int WINAPI to_wide_in_1252(UINT code_page, DWORD flags, const char *bytes,
                           int size, wchar_t *wide, int wide_size) {
    if (faults.ansi_is_1252 && code_page == CP_ACP) {
        code_page = 1252;
    }
    return real_to_wide(code_page, flags, bytes, size, wide, wide_size);
}

// Puts the stand-ins in place for each test; the base fixture sees that
// they fail nothing until a test says so.
class RuxReplaceFaults : public RuxReplace {
   protected:
    void SetUp() override {
        RuxReplace::SetUp();
        struct Stand_In {
            const char *function;
            void *replacement;
            void **real;
        };
        const Stand_In stand_ins[] = {
            {"MoveFileExW", reinterpret_cast<void *>(failing_move),
             reinterpret_cast<void **>(&real_move)},
            {"WriteFile", reinterpret_cast<void *>(failing_write),
             reinterpret_cast<void **>(&real_write)},
            {"CreateFileW", reinterpret_cast<void *>(failing_create),
             reinterpret_cast<void **>(&real_create)},
            {"LockFileEx", reinterpret_cast<void *>(failing_lock),
             reinterpret_cast<void **>(&real_lock)},
            {"GetFileAttributesW", reinterpret_cast<void *>(noted_attributes),
             reinterpret_cast<void **>(&real_attributes)},
            {"GetFullPathNameW", reinterpret_cast<void *>(given_full_path),
             reinterpret_cast<void **>(&real_full_path)},
            {"MultiByteToWideChar", reinterpret_cast<void *>(to_wide_in_1252),
             reinterpret_cast<void **>(&real_to_wide)},
        };
        for (const Stand_In &one : stand_ins) {
            if (*one.real == nullptr) {
                *one.real = stand_in(one.function, one.replacement);
            }
            ASSERT_NE(nullptr, *one.real) << one.function;
        }
    }
};

// The name in the system's characters, as the library reads a UTF-8 one.
std::wstring wide_of(const std::string &name) {
    wchar_t wide[2 * RUX_BUF_SIZE];
    const int length = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide,
                                           2 * RUX_BUF_SIZE);
    return length > 0 ? std::wstring(wide) : std::wstring();
}

// The whole of the file that a UTF-8 name names, or "<missing>".
std::string read_wide(const std::string &name) {
    std::wstring wide = L"\\\\?\\" + wide_of(name);
    for (wchar_t &c : wide) {
        c = c == L'/' ? L'\\' : c;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    std::string bytes;
    char chunk[256];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    (void)CloseHandle(file);
    return bytes;
}

// The current folder's full path, as the library's callers spell it.
std::string here_path() {
    char here[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, here);
    return length > 0 && length < MAX_PATH ? std::string(here) : std::string();
}

// The ACL of name, in the system's text for it.
std::string acl_of(const char *name) {
    DWORD needed = 0;
    (void)GetFileSecurityA(name, DACL_SECURITY_INFORMATION, nullptr, 0,
                           &needed);
    std::string descriptor(needed, '\0');
    char *text = nullptr;
    if (needed == 0 ||
        !GetFileSecurityA(name, DACL_SECURITY_INFORMATION, &descriptor[0],
                          needed, &needed) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(
            &descriptor[0], SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
        return "<none>";
    }
    const std::string acl(text);
    (void)LocalFree(text);
    return acl;
}

}  // namespace

void replace_faults_clear(void) {
    faults = Replace_Faults{};
}

// A viewer that holds the file open, sharing its writing but not its
// deletion, holds up the replacement: after the retries the run writes it
// in place, and the file keeps its identity.
TEST_F(RuxReplace, HeldFileIsWrittenInPlace) {
    write_file("m", "a much longer old text\n");
    const unsigned long long identity = identity_of("m");
    const HANDLE reader =
        CreateFileW(L"m", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    EXPECT_TRUE(replace_with("new\n"));
    (void)CloseHandle(reader);
    EXPECT_EQ(identity, identity_of("m"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A reader that holds the file for a moment, sharing its deletion, holds
// up the move, which waits for it: the file is replaced, and the reader
// has read the old text through its handle.
TEST_F(RuxReplace, ReaderForAMomentIsWaitedFor) {
    write_file("m", "old\n");
    const unsigned long long identity = identity_of("m");
    const HANDLE reader =
        CreateFileW(L"m", GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    static char bytes[16];
    std::memset(bytes, 0, sizeof bytes);
    const HANDLE closer = close_later(reader, 200, bytes, sizeof bytes - 1);
    EXPECT_TRUE(replace_with("new\n"));
    (void)WaitForSingleObject(closer, INFINITE);
    (void)CloseHandle(closer);
    EXPECT_STREQ("old\n", bytes);
    EXPECT_NE(identity, identity_of("m"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A file with the read-only attribute is refused, as an open to write
// refuses it, and stays as it was, its attribute too.
TEST_F(RuxReplace, ReadOnlyFileFailsAndStays) {
    write_file("m", "old\n");
    ASSERT_TRUE(SetFileAttributesA("m", FILE_ATTRIBUTE_READONLY));
    const DWORD had = GetFileAttributesA("m");
    const unsigned long long identity = identity_of("m");
    EXPECT_FALSE(replace_with("new\n"));
    expect_failure(false, EACCES, "m");
    EXPECT_EQ(had, GetFileAttributesA("m"));
    EXPECT_EQ(identity, identity_of("m"));
    EXPECT_EQ("old\n", read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    ASSERT_TRUE(SetFileAttributesA("m", FILE_ATTRIBUTE_NORMAL));
}

// A file with a second name is written through both.
TEST_F(RuxReplace, HardLinkedFileIsWrittenThrough) {
    write_file("target", "a much longer old text\n");
    ASSERT_TRUE(CreateHardLinkW(L"m", L"target", nullptr));
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("target"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
}

// Runs that write a file in place take turns by a lock on a byte far past
// its end; one held past the wait is a failure to open the file, as on
// Linux, that leaves the file alone.
TEST_F(RuxReplace, InPlaceWriteWaitsForTheLockNoLonger) {
    write_file("target", "old\n");
    ASSERT_TRUE(CreateHardLinkW(L"m", L"target", nullptr));
    const HANDLE holder =
        CreateFileW(L"target", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    OVERLAPPED lock_at;
    std::memset(&lock_at, 0, sizeof lock_at);
    lock_at.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at));
    EXPECT_FALSE(replace_with("new\n"));
    EXPECT_EQ(RUX_ERROR_HELD, last_error.number);
    EXPECT_FALSE(last_error.writing);
    EXPECT_STREQ("m", last_error.name);
    (void)CloseHandle(holder);
    EXPECT_EQ("old\n", read_file("target"));
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("target"));
}
// The old file's attributes and ACL go to the file that replaces it; a
// new file has only the archive attribute, as any new file, though its
// temporary name begins with a dot, which wine shows as hidden.
TEST_F(RuxReplace, KeepsTheOldAttributesAndAcl) {
    EXPECT_TRUE(replace_with("new\n", 0, "n"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE),
              GetFileAttributesA("n"));
    ASSERT_EQ(0, std::remove("n"));
    const DWORD kept[] = {
        FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN,
        FILE_ATTRIBUTE_NORMAL,
    };
    for (const DWORD attributes : kept) {
        SCOPED_TRACE(attributes);
        write_file("m", "old\n");
        ASSERT_TRUE(SetFileAttributesA("m", attributes));
        // What the file system keeps of them: wine keeps fewer.
        const DWORD had = GetFileAttributesA("m");
        const unsigned long long identity = identity_of("m");
        EXPECT_TRUE(replace_with("new\n"));
        EXPECT_NE(identity, identity_of("m"));
        EXPECT_EQ(had, GetFileAttributesA("m"));
        EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
        ASSERT_TRUE(SetFileAttributesA("m", FILE_ATTRIBUTE_NORMAL));
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:P(A;;FA;;;WD)(A;;FR;;;BU)", SDDL_REVISION_1, &descriptor, nullptr));
    ASSERT_TRUE(SetFileSecurityA("m", DACL_SECURITY_INFORMATION, descriptor));
    (void)LocalFree(descriptor);
    const std::string acl = acl_of("m");
    EXPECT_NE("<none>", acl);
    EXPECT_TRUE(replace_with("newer\n"));
    EXPECT_EQ(acl, acl_of("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// The folder of a name ends at its last '/' or '\', or at a drive's colon.
TEST(RuxFolderLength, EndsAtEitherSeparatorOrADrive) {
    const struct {
        const char *name;
        size_t length;
    } cases[] = {
        {"m", 0},        {"sub\\m", 4}, {"sub/m", 4},       {"a/b\\m", 4},
        {"a\\b/m", 4},   {"\\m", 1},    {"C:m", 2},         {"C:\\m", 3},
        {"C:\\a\\m", 5}, {"x:y:m", 2},  {"\\\\s\\d\\m", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.length, rux_folder_length(c.name));
    }
}

// A report names the folder without its last separator, but for a root
// and a drive, which would name another folder without it.
TEST(RuxReplaceFolder, KeepsARootAndADriveWhole) {
    const struct {
        const char *name;
        const char *folder;
    } cases[] = {
        {"m", "."},      {"sub\\m", "sub"}, {"a/b\\m", "a/b"},
        {"ab\\m", "ab"}, {"\\m", "\\"},     {"/m", "/"},
        {"C:m", "C:"},   {"C:\\m", "C:\\"}, {"C:\\a\\m", "C:\\a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char folder[RUX_BUF_SIZE];
        rux_replace_folder(c.name, folder);
        EXPECT_STREQ(c.folder, folder);
    }
}

// The names that the system's own opens take: either separator, a drive,
// a name that is no ASCII, and a path past MAX_PATH. Each is made, then
// replaced, and nothing else stays in its folder.
TEST_F(RuxReplace, WindowsNamesAreWritten) {
    const std::string here = here_path();
    ASSERT_FALSE(here.empty());
    ASSERT_TRUE(here.size() > 2 && here[1] == ':');
    std::vector<std::string> folders = {here + "\\sub",
                                        here + "\\d\xc3\xa9j\xc3\xa0"};
    // Menu paths of 259 to 268 characters, about MAX_PATH, and one of
    // over 300 characters in folders of 90.
    const size_t lengths[] = {259, 260, 264, 268};
    for (const size_t length : lengths) {
        folders.push_back(here + "\\" +
                          std::string(length - here.size() - 3, 'e'));
    }
    std::string deep = here;
    while (deep.size() < 300) {
        deep += "\\" + std::string(90, 'd');
        folders.push_back(deep);
    }
    // The fixture's clean-up cannot reach past MAX_PATH: the long path's
    // folders and file are removed here, the deepest first.
    struct Long_Path_Removal {
        const std::vector<std::string> &folders;
        ~Long_Path_Removal() {
            for (size_t i = folders.size(); i > 2; i--) {
                const std::wstring folder =
                    L"\\\\?\\" + wide_of(folders[i - 1]);
                (void)DeleteFileW((folder + L"\\m").c_str());
                (void)RemoveDirectoryW(folder.c_str());
            }
        }
    } removal{folders};
    for (const std::string &folder : folders) {
        ASSERT_TRUE(
            CreateDirectoryW((L"\\\\?\\" + wide_of(folder)).c_str(), nullptr))
            << folder;
    }
    const std::string names[] = {
        "sub\\m",
        "sub/n",
        here + "\\sub\\o",
        here + "/sub\\p",
        here + "\\d\xc3\xa9j\xc3\xa0\\m",
        deep + "\\m",
    };
    std::vector<std::string> all_names(std::begin(names), std::end(names));
    for (const size_t length : lengths) {
        all_names.push_back(here + "\\" +
                            std::string(length - here.size() - 3, 'e') + "\\m");
        ASSERT_EQ(length, all_names.back().size());
    }
    for (const std::string &name : all_names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(replace_with("first\n", 0, name.c_str()))
            << last_error.name << ": " << last_error.number;
        EXPECT_TRUE(replace_with("second\n", 0, name.c_str()))
            << last_error.name << ": " << last_error.number;
        const std::string full = name[1] == ':' ? name : here + "\\" + name;
        EXPECT_EQ(text_file_bytes("second\n"), read_wide(full));
    }
    // Nothing but the folders made here.
    std::set<std::string> made;
    for (const std::string &folder : folders) {
        const std::string below = folder.substr(here.size() + 1);
        made.insert(below.substr(0, below.find('\\')));
    }
    EXPECT_EQ(made, dir_names());
    // No temporary file stays in any of them.
    for (const std::string &folder : folders) {
        SCOPED_TRACE(folder);
        WIN32_FIND_DATAW found;
        size_t hidden = 0;
        const HANDLE search = FindFirstFileW(
            (L"\\\\?\\" + wide_of(folder) + L"\\*").c_str(), &found);
        ASSERT_NE(INVALID_HANDLE_VALUE, search);
        do {
            const std::wstring entry = found.cFileName;
            hidden += entry != L"." && entry != L".." && entry[0] == L'.';
        } while (FindNextFileW(search, &found));
        (void)FindClose(search);
        EXPECT_EQ(0u, hidden);
    }
}

// A failure that has no C error reads as the system's own text.
TEST_F(RuxReplace, ReasonWithNoErrnoIsTheSystemsText) {
    char text[RUX_BUF_SIZE];
    ASSERT_LT(0u,
              FormatMessageA(
                  FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                  nullptr, ERROR_INVALID_NAME, 0, text, sizeof text, nullptr));
    std::string want = text;
    while (!want.empty() && std::strchr("\r\n .", want.back()) != nullptr) {
        want.pop_back();
    }
    testing::internal::CaptureStderr();
    (void)Rux_Error_Print_Reason(1, "ctx", "line", nullptr, nullptr, "m",
                                 -static_cast<int>(ERROR_INVALID_NAME));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ("ctx: error 1\n    line\n    m: " + want + "\n", report);
}

// A lock that another run holds for a moment is waited for.
TEST_F(RuxReplace, LockHeldForAMomentIsWaitedFor) {
    write_file("target", "a much longer old text\n");
    ASSERT_TRUE(CreateHardLinkW(L"m", L"target", nullptr));
    const HANDLE holder =
        CreateFileW(L"target", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    OVERLAPPED lock_at;
    std::memset(&lock_at, 0, sizeof lock_at);
    lock_at.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at));
    const HANDLE closer = close_later(holder, 300);
    EXPECT_TRUE(replace_with("new\n"));
    (void)WaitForSingleObject(closer, INFINITE);
    (void)CloseHandle(closer);
    EXPECT_EQ(text_file_bytes("new\n"), read_file("target"));
}

// A symbolic link named as the file is written through, and stays a link.
TEST_F(RuxReplace, SymbolicLinkIsWrittenThrough) {
    write_file("target", "a much longer old text\n");
    const BOOL made = CreateSymbolicLinkW(L"m", L"target", 0);
    const DWORD attributes = GetFileAttributesW(L"m");
    if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "no symbolic link could be made here (error "
                     << GetLastError() << ")";
    }
    EXPECT_TRUE(replace_with("via link\n"));
    EXPECT_TRUE(GetFileAttributesW(L"m") & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(text_file_bytes("via link\n"), read_file("target"));
}

// Each failure of the move that another run or a reader causes for a
// moment is tried again, and the file is replaced; none loses the old file.
TEST_F(RuxReplaceFaults, PassingMoveFailuresAreTriedAgain) {
    const DWORD passing[] = {ERROR_ACCESS_DENIED,
                             ERROR_SHARING_VIOLATION,
                             ERROR_FILE_NOT_FOUND,
                             ERROR_UNABLE_TO_REMOVE_REPLACED,
                             ERROR_UNABLE_TO_MOVE_REPLACEMENT,
                             ERROR_UNABLE_TO_MOVE_REPLACEMENT_2};
    for (const DWORD error : passing) {
        SCOPED_TRACE(error);
        write_file("m", "old\n");
        const unsigned long long identity = identity_of("m");
        faults.move_fails = {error, 3, 0};
        EXPECT_TRUE(replace_with("new\n"));
        EXPECT_EQ(0, faults.move_fails.count);
        EXPECT_NE(identity, identity_of("m"));
        EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A name held past the wait is written in place; a move that fails for
// another reason fails the run, with the system's reason, and leaves the
// old file and nothing beside it.
TEST_F(RuxReplaceFaults, MoveHeldOrRefusedKeepsTheFile) {
    write_file("m", "a much longer old text\n");
    const unsigned long long identity = identity_of("m");
    faults.move_fails = {ERROR_ACCESS_DENIED, -1, 0};
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ(identity, identity_of("m"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());

    faults.move_fails = {ERROR_INVALID_PARAMETER, -1, 0};
    EXPECT_FALSE(replace_with("newer\n"));
    EXPECT_TRUE(last_error.writing);
    EXPECT_STREQ("m", last_error.name);
    EXPECT_EQ(-static_cast<int>(ERROR_INVALID_PARAMETER), last_error.number);
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A new file that someone else removed while the move was held is gone,
// as the run would have had it: the run goes on to write the old file in
// place, and nothing is left.
TEST_F(RuxReplaceFaults, TemporaryFileRemovedByAnotherIsGone) {
    write_file("m", "a much longer old text\n");
    const unsigned long long identity = identity_of("m");
    faults.move_fails = {ERROR_ACCESS_DENIED, -1, 0};
    faults.temp_removed_at_move = true;
    EXPECT_TRUE(replace_with("new\n"));
    expect_in_place("m", identity, "new\n");
}

// A full disk reads as one, whichever of its two errors the system gives:
// a new file leaves the old one as it was, and nothing beside it.
TEST_F(RuxReplaceFaults, FullDiskIsNoSpaceLeft) {
    for (const DWORD error : {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}) {
        SCOPED_TRACE(error);
        write_file("m", "old\n");
        faults.write_fails = {error, 1, 0};
        EXPECT_FALSE(replace_with("new\n"));
        expect_failure(true, ENOSPC, "m");
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A write that takes fewer bytes than it was given, as on a nearly full
// disk, is a full disk, whatever error an earlier call left: the run
// fails with that reason, a new file goes and the old one stays, and a
// file with a second name, written in place, fails as well.
TEST_F(RuxReplaceFaults, ShortWriteIsAFullDisk) {
    write_file("m", "old\n");
    faults.writes_cut_short = true;
    EXPECT_FALSE(replace_with("new text\n"));
    expect_failure(true, ENOSPC, "m");
    EXPECT_EQ("old\n", read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());

    ASSERT_EQ(0, std::remove("m"));
    write_file("target", "old\n");
    ASSERT_TRUE(CreateHardLinkW(L"m", L"target", nullptr));
    EXPECT_FALSE(replace_with("new text\n"));
    expect_failure(true, ENOSPC, "m");
}

// A folder that takes no new file: the old file is written in place.
TEST_F(RuxReplaceFaults, FolderRefusingNewFilesWritesInPlace) {
    write_file("m", "a much longer old text\n");
    const unsigned long long identity = identity_of("m");
    faults.create_new_fails = {ERROR_ACCESS_DENIED, -1, 0};
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ(identity, identity_of("m"));
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A lock that the file does not take (a device, or a file system without
// locks) is done without: the file is written in place all the same. Any
// other failure of the lock fails the run with its reason before the file
// is cut, and is never taken for "no locks" or for another run's hold.
TEST_F(RuxReplaceFaults, LockFailsForNoLocksOrWithItsReason) {
    const std::string old_text = "a much longer old text\n";
    write_file("target", old_text);
    ASSERT_TRUE(CreateHardLinkW(L"m", L"target", nullptr));
    const struct {
        DWORD error;
        bool written;
    } cases[] = {
        {ERROR_INVALID_FUNCTION, true},   {ERROR_NOT_SUPPORTED, true},
        {ERROR_INVALID_PARAMETER, true},  {ERROR_NO_SYSTEM_RESOURCES, false},
        {ERROR_NOT_ENOUGH_MEMORY, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        faults.lock_fails = {c.error, -1, 0};
        const int written = replace_with("new\n");
        faults.lock_fails = {0, 0, 0};
        EXPECT_EQ(c.written, written != 0);
        if (c.written) {
            EXPECT_EQ(text_file_bytes("new\n"), read_file("target"));
        } else {
            EXPECT_FALSE(last_error.writing);
            EXPECT_NE(RUX_ERROR_HELD, last_error.number);
            EXPECT_STREQ("m", last_error.name);
            EXPECT_EQ(old_text, read_file("target"));
        }
        write_file("target", old_text);
    }
    faults.lock_fails = {ERROR_NO_SYSTEM_RESOURCES, -1, 0};
    EXPECT_FALSE(replace_with("new\n"));
    EXPECT_EQ(-static_cast<int>(ERROR_NO_SYSTEM_RESOURCES), last_error.number);
}

// A system error that has an errno never reads as another run's hold:
// error 1, whose negated code is the hold's number, is EINVAL.
TEST_F(RuxReplaceFaults, InvalidFunctionIsNoHold) {
    write_file("m", "old\n");
    faults.move_fails = {ERROR_INVALID_FUNCTION, -1, 0};
    EXPECT_FALSE(replace_with("new\n"));
    EXPECT_TRUE(last_error.writing);
    EXPECT_EQ(EINVAL, last_error.number);
    EXPECT_EQ("old\n", read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A look at the name that is refused while the move is under way (the
// name shared with no writer for a moment, or being replaced by another
// run) is tried again as the move is, and the file is replaced.
TEST_F(RuxReplaceFaults, LookRefusedForAMomentIsTriedAgain) {
    for (const DWORD error : {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED}) {
        SCOPED_TRACE(error);
        write_file("m", "old\n");
        const unsigned long long identity = identity_of("m");
        // The first look passes; the three before the move are refused.
        faults.open_existing_fails = {error, 3, 1};
        EXPECT_TRUE(replace_with("new\n"));
        EXPECT_EQ(0, faults.open_existing_fails.count);
        expect_replaced("m", identity, "new\n");
    }
}

// A name gone between the look at its attributes and its open is a name
// that a new file takes.
TEST_F(RuxReplaceFaults, NameGoneBeforeTheOpenTakesANewFile) {
    write_file("m", "old\n");
    const unsigned long long identity = identity_of("m");
    faults.open_existing_fails = {ERROR_FILE_NOT_FOUND, 1, 0};
    EXPECT_TRUE(replace_with("new\n"));
    EXPECT_EQ(0, faults.open_existing_fails.count);
    expect_replaced("m", identity, "new\n");
}

// A new file that the folder does not take is reported under the folder's
// name, as the folder is what refused it.
TEST_F(RuxReplaceFaults, NewFileRefusedNamesTheFolder) {
    std::filesystem::create_directory("sub");
    const struct {
        const char *name;
        const char *folder;
    } cases[] = {{"n", "."}, {"sub\\n", "sub"}, {"sub/n", "sub"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        faults.create_new_fails = {ERROR_ACCESS_DENIED, -1, 0};
        faults.open_always_fails = {ERROR_ACCESS_DENIED, -1, 0};
        EXPECT_FALSE(replace_with("new\n", 0, c.name));
        expect_failure(false, EACCES, c.folder);
        EXPECT_EQ(std::set<std::string>{}, dir_names("sub"));
    }
    EXPECT_EQ(std::set<std::string>{"sub"}, dir_names());
}

// A path on a share (\\server\share\...) goes to the system as a long
// path of the UNC form, with one separator after its prefix.
TEST_F(RuxReplaceFaults, SharePathTakesTheLongUncPrefix) {
    faults.full_path = L"\\\\server\\share\\folder\\m";
    EXPECT_FALSE(replace_with("new\n"));
    EXPECT_EQ(L"\\\\?\\UNC\\server\\share\\folder\\m", faults.attributes_asked);
    EXPECT_EQ(std::set<std::string>{}, dir_names());
}

// A name that is no UTF-8 is taken in the ANSI code page, as the C
// library's own opens take it: here "été" in Windows-1252.
TEST_F(RuxReplaceFaults, NameInTheAnsiCodePageIsWritten) {
    faults.ansi_is_1252 = true;
    EXPECT_TRUE(replace_with("new\n", 0, "\xe9t\xe9"));
    faults.ansi_is_1252 = false;
    EXPECT_EQ(text_file_bytes("new\n"),
              read_wide(here_path() + "\\\xc3\xa9t\xc3\xa9"));
}

// A name that is a reparse point, a symbolic link or a junction, is what
// the user made of it: written through, never replaced by a plain file.
TEST_F(RuxReplaceFaults, ReparsePointIsWrittenInPlace) {
    write_file("m", "a much longer old text\n");
    const unsigned long long identity = identity_of("m");
    faults.reparse_point = true;
    EXPECT_TRUE(replace_with("new\n"));
    expect_in_place("m", identity, "new\n");
}

// A temporary name that another file took meanwhile is tried again with a
// fresh suffix.
TEST_F(RuxReplaceFaults, TakenTemporaryNameIsTriedAgain) {
    write_file("m", "old\n");
    const unsigned long long identity = identity_of("m");
    faults.create_new_fails = {ERROR_FILE_EXISTS, 1, 0};
    EXPECT_TRUE(replace_with("new\n"));
    ASSERT_EQ(2u, faults.new_names.size());
    EXPECT_NE(faults.new_names[0], faults.new_names[1]);
    expect_replaced("m", identity, "new\n");
}

// A call that fails and gives no reason (error 0) is no success: the run
// fails with a reason of its own, and the old file stays.
TEST_F(RuxReplaceFaults, FailureWithNoReasonIsNoSuccess) {
    write_file("m", "old\n");
    faults.move_fails = {0, -1, 0};
    EXPECT_FALSE(replace_with("new\n"));
    expect_failure(true, EIO, "m");
    EXPECT_EQ("old\n", read_file("m"));
    EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
}

// A new file that cannot be made, for want of a free name or of room, fails
// the run: the report names the folder, and the old file stays.
TEST_F(RuxReplaceFaults, NewFileThatCannotBeMadeFails) {
    const struct {
        DWORD error;
        int reason;
    } cases[] = {{ERROR_FILE_EXISTS, EEXIST}, {ERROR_DISK_FULL, ENOSPC}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        write_file("m", "old\n");
        faults.create_new_fails = {c.error, -1, 0};
        EXPECT_FALSE(replace_with("new\n"));
        expect_failure(false, c.reason, ".");
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A look refused past the wait fails as the look did, and one refused for
// any other reason fails at once; the old file stays, and nothing else.
TEST_F(RuxReplaceFaults, LookRefusedPastTheWaitOrForGoodFails) {
    const struct {
        Failing_Call open_existing;
        int reason;
    } cases[] = {
        {{ERROR_SHARING_VIOLATION, -1, 1}, EACCES},
        {{ERROR_INVALID_PARAMETER, 1, 1},
         -static_cast<int>(ERROR_INVALID_PARAMETER)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        write_file("m", "old\n");
        faults.open_existing_fails = c.open_existing;
        EXPECT_FALSE(replace_with("new\n"));
        expect_failure(false, c.reason, "m");
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// Where the new file cannot be taken away after a failed move, the run
// says so rather than claim the file, and names the file that stays, so
// that the user can remove it.
TEST_F(RuxReplaceFaults, TemporaryNameThatStaysIsAFailure) {
    write_file("m", "old\n");
    faults.move_fails = {ERROR_INVALID_PARAMETER, -1, 0};
    faults.temp_held_at_move = true;
    EXPECT_FALSE(replace_with("new\n"));
    ASSERT_NE(nullptr, faults.held_temp);
    ASSERT_NE(INVALID_HANDLE_VALUE, faults.held_temp);
    (void)CloseHandle(faults.held_temp);
    EXPECT_TRUE(last_error.writing);
    EXPECT_EQ(EACCES, last_error.number);
    EXPECT_EQ(0u, std::string(last_error.name).rfind(".m.", 0));
    EXPECT_EQ((std::set<std::string>{"m", last_error.name}), dir_names());
    EXPECT_EQ("old\n", read_file("m"));
}

// An old file whose open to write in place is refused (a writer that
// shares nothing) is reported under its own name.
TEST_F(RuxReplaceFaults, InPlaceOpenRefusedNamesTheFile) {
    write_file("target", "old\n");
    ASSERT_TRUE(CreateHardLinkW(L"m", L"target", nullptr));
    faults.open_always_fails = {ERROR_SHARING_VIOLATION, -1, 0};
    EXPECT_FALSE(replace_with("new\n"));
    expect_failure(false, EACCES, "m");
    EXPECT_EQ("old\n", read_file("target"));
}

// A name that the system gives no full path is refused before anything is
// made.
TEST_F(RuxReplaceFaults, NameWithoutAFullPathIsRefused) {
    faults.full_path = L"";
    EXPECT_FALSE(replace_with("new\n"));
    expect_failure(false, EINVAL, "m");
    EXPECT_EQ(std::set<std::string>{}, dir_names());
}

// A failure of the system's that has a C error reads as that error.
TEST_F(RuxReplaceFaults, SystemErrorsReadAsTheirErrno) {
    struct Errno_Case {
        Failing_Call *call;
        DWORD error;
        int reason;
    };
    const Errno_Case cases[] = {
        {&faults.move_fails, ERROR_ALREADY_EXISTS, EEXIST},
        {&faults.write_fails, ERROR_WRITE_PROTECT, EROFS},
        {&faults.create_new_fails, ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
        {&faults.create_new_fails, ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    };
    for (const Errno_Case &c : cases) {
        SCOPED_TRACE(c.error);
        write_file("m", "old\n");
        *c.call = {c.error, -1, 0};
        EXPECT_FALSE(replace_with("new\n"));
        replace_faults_clear();
        EXPECT_EQ(c.reason, last_error.number);
        EXPECT_EQ("old\n", read_file("m"));
        EXPECT_EQ(std::set<std::string>{"m"}, dir_names());
    }
}

// A name already in the long form, and a full path too long for any
// system's name, are taken as they are: the first is written, the second
// refused.
TEST_F(RuxReplaceFaults, LongFormNamesAreTakenAsTheyAre) {
    const std::string long_form = "\\\\?\\" + here_path() + "\\m";
    EXPECT_TRUE(replace_with("new\n", 0, long_form.c_str()))
        << last_error.name << ": " << last_error.number;
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
    const std::wstring too_long = L"C:\\" + std::wstring(800, L'd') + L"\\m";
    faults.full_path = too_long.c_str();
    EXPECT_FALSE(replace_with("newer\n"));
    EXPECT_EQ(EINVAL, last_error.number);
    EXPECT_EQ(text_file_bytes("new\n"), read_file("m"));
}
