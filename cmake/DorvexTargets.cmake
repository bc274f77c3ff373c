# The project's own kinds of target: dorvex_library() for its two shared
# libraries and their test stand-in, dorvex_unit_test() for a folder's
# GoogleTest program, and the GoogleTest that the tests build on.

if(BUILD_TESTING AND CMAKE_CROSSCOMPILING)
  # No GoogleTest is installed for the target system: build it from the
  # sources that Debian's googletest package ships. Its warnings are not ours.
  set(DORVEX_GTEST_SOURCE_DIR /usr/src/googletest
      CACHE PATH "GoogleTest sources for the cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "")
  set(INSTALL_GTEST OFF CACHE BOOL "")
  add_subdirectory(${DORVEX_GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
  set_target_properties(gtest gtest_main PROPERTIES
                        COMPILE_WARNING_AS_ERROR OFF)
elseif(BUILD_TESTING)
  find_package(GTest 1.12 REQUIRED)
endif()
# A Windows program built elsewhere runs under wine, in a prefix of the build
# tree's own; any other cross build runs its programs under the emulator that
# its toolchain file names.
if(BUILD_TESTING AND WIN32 AND CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake)
endif()
set(dorvex_discovery_timeout 60)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  # Each listing of a test program's cases starts the emulator.
  set(dorvex_discovery_timeout 300)
endif()
include(GoogleTest)

# dorvex_library(<name> BUILDING <macro> [TEST_ONLY] <source>...): one of
# the project's own libraries, always shared, as the program links it at load
# time. <macro> makes its header's API macro export; its folder is its users'
# include directory. It is versioned and installed, without a run path, into
# the private folder; a TEST_ONLY stand-in is built with the tests alone.
function(dorvex_library name)
  cmake_parse_arguments(PARSE_ARGV 1 lib "TEST_ONLY" "BUILDING" "")
  if(lib_TEST_ONLY AND NOT BUILD_TESTING)
    return()
  endif()
  add_library(${name} SHARED ${lib_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
  target_compile_definitions(${name} PRIVATE ${lib_BUILDING})
  rux_warnings(${name})
  # It needs nothing of the C++ runtime at load time: nothing in it throws
  # or unwinds, and it calls no range-checked standard operation, whose
  # failure path lives in the runtime.
  target_compile_options(${name} PRIVATE -fno-exceptions)
  # The compiler's helper routines that it does use (64-bit division on a
  # 32-bit processor, say) are built into it, not taken from libgcc_s.
  target_link_options(${name} PRIVATE -static-libgcc)
  # The build tree's binaries carry the installed run path, and a library
  # needs none.
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "")
  if(NOT lib_TEST_ONLY)
    set_target_properties(${name} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    dorvex_install(${name})
  endif()
endfunction()

# dorvex_unit_test(<name> <source>... LINK <target>...): a GoogleTest
# program of a folder's *_test.cc files, each case registered with CTest;
# the shared fixtures are in tests/. Nothing is built without the tests.
function(dorvex_unit_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "LINK")
  add_executable(${name} ${test_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${test_LINK}
                        GTest::gtest GTest::gtest_main)
  rux_warnings(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS unit
                       DISCOVERY_TIMEOUT ${dorvex_discovery_timeout})
  # CTest runs each case in a process of its own, which hides a case that
  # leans on what another left behind: run them all once more in one
  # process, in a new order each round.
  add_test(NAME ${name}.shuffled
           COMMAND ${name} --gtest_shuffle --gtest_repeat=3)
  set_tests_properties(${name}.shuffled PROPERTIES LABELS unit)
endfunction()
