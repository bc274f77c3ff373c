// tiq: the model-access library's initialisation. No other operation is
// provided, so there is nothing to prepare.
#include "tiq.h"

int Tiq_Init(int api_level, int options, int flags) {
    (void)api_level;
    (void)options;
    (void)flags;
    return 0;
}
