# Cross build for 32-bit x86 Linux (32-bit long and pointers) with Debian's
# g++-i686-linux-gnu. An x86-64 host runs its programs itself, with the
# host's 32-bit C and C++ runtime (Debian: libc6-i386 lib32stdc++6), so no
# emulator is named: under qemu-i386 a forked death-test child would spin
# and never end.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(dorvex_cross_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCrossLinux.cmake)
