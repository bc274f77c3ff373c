// fuzz_check: what the fuzz targets share: the entry points that libFuzzer
// and the replay program call, and the check of a property. A property
// that does not hold is reported in the target's own words and ends the
// run with abort(), so that libFuzzer keeps the input as a finding and the
// replay program stops at it under a debugger.
#ifndef DORVEX_FUZZ_CHECK_H
#define DORVEX_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/// Runs one input through the target; returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
/// A target's set-up, once per process, where it has one.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

#define FUZZ_CHECK(condition, what)                                   \
    do {                                                              \
        if (!(condition)) {                                           \
            std::fprintf(stderr, "%s:%d: property broken: %s (%s)\n", \
                         __FILE__, __LINE__, what, #condition);       \
            std::abort();                                             \
        }                                                             \
    } while (0)

#endif  // DORVEX_FUZZ_CHECK_H
