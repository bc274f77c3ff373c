# Checks the Debian package that the release workflow built: its control
# fields, lintian's verdict, and the program it installs. The package is
# unpacked into a scratch root and must hold exactly the files the install
# rules list; the unpacked program must find its private libraries by its
# run path alone and pass the end-to-end table, the bundled examples among
# it, with the same bytes as the build tree's program. The same build is
# then installed with DESTDIR and checked the same way.
#
# Variables: BUILD_DIR (the release build), WORK_DIR (a scratch folder).
get_filename_component(BUILD_DIR ${BUILD_DIR} ABSOLUTE)
get_filename_component(WORK_DIR ${WORK_DIR} ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/DorvexInstallChecks.cmake)
include(${BUILD_DIR}/dorvex_install_layout.cmake)

dorvex_built_package(packages ${BUILD_DIR})
message(STATUS "checking ${packages}")

set(failures "")

# The control fields: the dependencies are dpkg-shlibdeps' findings, so the
# C library must be among them. The C++ run-time library must not: neither
# the program nor its libraries use it, and loading it would cost a start-up
# more than the whole of an ordinary run.
foreach(field Package Version Architecture Maintainer Section Depends
        Description)
  execute_process(COMMAND dpkg-deb --field ${packages} ${field}
    OUTPUT_VARIABLE value RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR value STREQUAL "")
    list(APPEND failures "control field ${field}")
  endif()
  set(field_${field} "${value}")
endforeach()
message(STATUS "Depends: ${field_Depends}")
if(NOT field_Depends MATCHES "(^|, )libc6 " OR
   field_Depends MATCHES "libstdc\\+\\+")
  list(APPEND failures "computed dependencies")
endif()

# lintian: an error, a warning or a note fails the check; the pedantic tags
# and the overridden ones (doc/lintian-overrides) are shown.
find_program(lintian NAMES lintian REQUIRED)
execute_process(COMMAND ${lintian} --fail-on error,warning,info
                        --display-info --display-experimental --pedantic
                        --show-overrides ${packages}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian:\n${out}")
if(NOT status EQUAL 0)
  message("${err}")
  list(APPEND failures "lintian")
endif()

# The package's tree, unpacked.
set(root ${WORK_DIR}/root)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${root})
execute_process(COMMAND dpkg -x ${packages} ${root} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg -x ${packages} failed: ${status}")
endif()
dorvex_check_installed(${root} usr ${WORK_DIR}/package_cases failures)

# The same build installed by cmake --install under a DESTDIR, to the
# prefix the build was configured for.
set(dest ${WORK_DIR}/destdir)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${dest}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "DESTDIR install of ${BUILD_DIR} failed: ${status}")
endif()
dorvex_check_installed(${dest} ${DORVEX_INSTALL_PREFIX}
                       ${WORK_DIR}/destdir_cases failures)

if(failures)
  string(REPLACE ";" ", " failures "${failures}")
  message(FATAL_ERROR "package check: ${failures} failed")
endif()
message(STATUS "package check passed")
