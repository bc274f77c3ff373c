// tiq_fake: a stand-in for the model-access library, for tests only. Each
// call of Tiq_Init appends its arguments as one line to "tiq_init.calls" in
// the current directory, so a test can see how often and how it was called.
#include <cstdio>

#include "tiq.h"

int Tiq_Init(int api_level, int options, int flags) {
    std::FILE *log = std::fopen("tiq_init.calls", "a");
    if (log != nullptr) {
        (void)std::fprintf(log, "Tiq_Init(%d, %d, %d)\n", api_level, options,
                           flags);
        (void)std::fclose(log);
    }
    return 0;
}
