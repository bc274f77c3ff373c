# Cross build for 64-bit Arm Linux, where a plain char is unsigned, with
# Debian's g++-aarch64-linux-gnu; its programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(dorvex_cross_triplet aarch64-linux-gnu)
set(dorvex_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCrossLinux.cmake)
