# The part that the Linux cross toolchain files share: Debian's cross
# compilers for dorvex_cross_triplet, the target's libraries from its
# /usr/<triplet> tree, and, where dorvex_cross_qemu names one, the programs
# built here run under qemu-user, which finds the target's loader and
# libraries in the same tree.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${dorvex_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${dorvex_cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${dorvex_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(dorvex_cross_qemu AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DORVEX_QEMU ${dorvex_cross_qemu} NO_CMAKE_FIND_ROOT_PATH)
  if(DORVEX_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${DORVEX_QEMU} -L /usr/${dorvex_cross_triplet}
        CACHE STRING "How the build runs a program of the target")
  endif()
endif()
