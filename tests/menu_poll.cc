// menu_poll: a Windows reader that looks at the menu over and over, as a
// viewer or a GUI polling it would, sharing its reading and writing but
// not its deletion, until a stop file appears. It prints how many opens
// found the menu, how many found no file under its name, and how many
// failed for another reason. Given only the stop file, it waits for it:
// the emulator's server then stays up between runs.
// Usage: menu_poll [<menu>] <stop file>
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv) {
    unsigned long opens = 0;
    unsigned long missing = 0;
    unsigned long refused = 0;
    char bytes[4096];

    if (argc == 2) {
        while (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) {
            Sleep(20);
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: menu_poll [<menu>] <stop file>\n");
        return 2;
    }
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        const HANDLE menu = CreateFileA(
            argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (menu == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) {
                missing++;
            } else {
                refused++;
            }
            continue;
        }
        DWORD got = 0;
        while (ReadFile(menu, bytes, sizeof bytes, &got, nullptr) && got > 0) {
        }
        (void)CloseHandle(menu);
        opens++;
    }
    std::printf("%lu %lu %lu\n", opens, missing, refused);
    return 0;
}
