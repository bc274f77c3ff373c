# Installs the build into a scratch prefix and runs the installed program
# with no arguments: the usage text and exit status 1 show that it starts
# and finds its libraries with nothing set in the environment. Then the
# installed tree must hold exactly the files the install rules list, and the
# installed program must pass the end-to-end table, the bundled examples
# among it, with the same bytes as the build tree's program.
#
# Variables: BUILD_DIR, PREFIX; for a cross build
# EMULATOR (the command that runs the program) and TARGET_SYSTEM.
#
# On Windows the DLLs are installed beside the program, which finds them
# there; its standard output is in text mode, so the usage text ends in
# CR LF.

include(${CMAKE_CURRENT_LIST_DIR}/DorvexInstallChecks.cmake)
include(${BUILD_DIR}/dorvex_install_layout.cmake)

file(REMOVE_RECURSE ${PREFIX} ${PREFIX}.usage)
file(MAKE_DIRECTORY ${PREFIX}.usage)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                        --prefix ${PREFIX}
  RESULT_VARIABLE install_status OUTPUT_QUIET)
if(NOT install_status EQUAL 0)
  message(FATAL_ERROR "install into ${PREFIX} failed: ${install_status}")
endif()

# The streams go through files and are compared as hex: OUTPUT_VARIABLE
# and a plain file(READ) would drop the CR of each CR LF. They stay outside
# the prefix, whose files are counted below.
execute_process(COMMAND ${EMULATOR} ${PREFIX}/${DORVEX_INSTALLED_PROGRAM}
  WORKING_DIRECTORY ${PREFIX}.usage
  RESULT_VARIABLE status
  OUTPUT_FILE ${PREFIX}.usage/stdout
  ERROR_FILE ${PREFIX}.usage/stderr)
file(READ ${PREFIX}.usage/stdout out HEX)
file(READ ${PREFIX}.usage/stderr err HEX)
set(line_end "\n")
if(TARGET_SYSTEM STREQUAL "Windows")
  set(line_end "\r\n")
endif()
set(usage "Usage: dorvex.tq.x obj_desc_file <object description file> -link_type <link type>${line_end}")
string(HEX "${usage}" usage)
if(NOT status STREQUAL "1" OR NOT out STREQUAL usage OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed program: status '${status}', "
          "stdout (hex) '${out}', stderr (hex) '${err}'")
endif()

set(failures "")
dorvex_check_installed(${PREFIX} "" ${PREFIX}.work failures)
if(failures)
  string(REPLACE ";" ", " failures "${failures}")
  message(FATAL_ERROR "installed into ${PREFIX}: ${failures} failed")
endif()
