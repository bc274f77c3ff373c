# Creates the wine prefix that CMAKE_CROSSCOMPILING_EMULATOR names, once, at
# configure time. A fresh prefix takes several seconds to come up on first
# use: made here, it is ready before the build runs the test programs to list
# their cases and before the tests run side by side, none of which may then
# race to create it.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "the cross build's tests need an emulator: set "
          "CMAKE_CROSSCOMPILING_EMULATOR, or install wine64")
endif()
set(dorvex_wine_ready ${CMAKE_BINARY_DIR}/wineprefix.ready)
if(NOT EXISTS ${dorvex_wine_ready})
  message(STATUS "Creating the wine prefix")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE wineboot_status
    OUTPUT_QUIET ERROR_QUIET
    TIMEOUT 300)
  if(NOT wineboot_status EQUAL 0)
    message(FATAL_ERROR "wineboot failed: ${wineboot_status}")
  endif()
  file(TOUCH ${dorvex_wine_ready})
endif()
