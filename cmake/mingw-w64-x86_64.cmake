# Cross build for a 64-bit Windows console with Debian's mingw-w64, its
# programs run under wine.
#
# The compilers are the "posix" thread-model ones: the default win32 model
# has no std::mutex, which GoogleTest needs. Everything is linked with the
# compiler's runtime (libgcc, libstdc++, winpthread) built in, so the program
# and its two DLLs need nothing beside them but each other and the system.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(dorvex_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${dorvex_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${dorvex_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${dorvex_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${dorvex_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The linker writes no time into a program or DLL it makes, so the same
# sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Programs built here run under wine, in a prefix of the build tree's own so
# that no user's wine setup is touched: the runs stay reproducible and the
# first one does not wait on creating ~/.wine. The prefix is made once at
# configure time (cmake/WinePrefix.cmake). Debian's wine64 package holds the
# 64-bit loader outside PATH; the "wine" wrapper comes with another package.
# Wine reads the host's file names and arguments in the character set of the
# host's locale: C.UTF-8, which every Debian system has, gives the program
# the UTF-8 that its manifest asks for, whatever locale the caller has.
# The console programs need no display. Wine's Wayland driver, which the
# desktop process of a new wineserver tries where no X display answers,
# says on the standard error of the program that started that wineserver
# that there is no Wayland session: it is left out, as the .NET and HTML
# engines are, so that what a program prints is the program's own.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DORVEX_WINE NAMES wine64 wine
               PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(DORVEX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
        WINEDLLOVERRIDES=mscoree,mshtml,winewayland.drv= LC_ALL=C.UTF-8
        ${DORVEX_WINE}
        CACHE STRING "How the build runs a Windows program")
  endif()
endif()
