# Installs the build into a scratch prefix and runs the installed program
# with no arguments: the usage text and exit status 1 show that it starts
# and finds its libraries with nothing set in the environment. Then the
# installed tree must hold exactly the files the install rules list, and the
# installed program must pass the end-to-end table, the bundled examples
# among it, with the same bytes as the build tree's program.
#
# Variables: BUILD_DIR, PREFIX, BINDIR, PROGRAM_NAME.
include(${CMAKE_CURRENT_LIST_DIR}/DorvexInstallChecks.cmake)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                        --prefix ${PREFIX}
  RESULT_VARIABLE install_status OUTPUT_QUIET)
if(NOT install_status EQUAL 0)
  message(FATAL_ERROR "install into ${PREFIX} failed: ${install_status}")
endif()

execute_process(COMMAND ${PREFIX}/${BINDIR}/${PROGRAM_NAME}
  WORKING_DIRECTORY ${PREFIX}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
set(usage "Usage: dorvex.tq.x obj_desc_file <object description file> -link_type <link type>\n")
if(NOT status STREQUAL "1" OR NOT out STREQUAL usage OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed program: status '${status}', "
          "stdout '${out}', stderr '${err}'")
endif()

set(failures "")
dorvex_check_tree(${PREFIX} "" failures)
dorvex_check_run_paths(${PREFIX} "" failures)
dorvex_run_golden_cases(${PREFIX}/${BINDIR}/${PROGRAM_NAME}
                        ${PREFIX}.work failures)
if(failures)
  string(REPLACE ";" ", " failures "${failures}")
  message(FATAL_ERROR "installed into ${PREFIX}: ${failures} failed")
endif()
