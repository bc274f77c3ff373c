# Cross build for 32-bit x86 Linux (32-bit long and pointers) with Debian's
# g++-i686-linux-gnu; its programs run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(dorvex_cross_triplet i686-linux-gnu)
set(dorvex_cross_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCrossLinux.cmake)

# Under qemu-i386 a forked death-test child spins and never ends. The
# thread-safe style starts the test program again instead; the host's kernel
# runs that child itself, with the host's 32-bit C and C++ runtime (Debian:
# libc6-i386 lib32stdc++6).
set(DORVEX_DEATH_TEST_STYLE threadsafe)
