# Cross build for IBM Z Linux, which is big-endian, with Debian's
# g++-s390x-linux-gnu; its programs run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(dorvex_cross_triplet s390x-linux-gnu)
set(dorvex_cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCrossLinux.cmake)
