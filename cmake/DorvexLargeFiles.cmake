# Files past 2 GiB, 64-bit inode numbers and, where the C library offers
# them, times past 2038 on every build, 32-bit ones too: without them a
# look at a file can fail for its inode number alone. Included before any
# target is made, so that GoogleTest, built here for a cross build, takes
# them as well and its types are ours.
add_compile_definitions(_FILE_OFFSET_BITS=64)
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <cstdio>
#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error "no 64-bit time switch in this C library"
#endif
int main() { return 0; }
]] DORVEX_HAVE_TIME_BITS_64)
if(DORVEX_HAVE_TIME_BITS_64)
  add_compile_definitions(_TIME_BITS=64)
endif()
