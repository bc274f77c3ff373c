# The check shared by the install check and the package check, on an
# installed tree. Needs BUILD_DIR (for its install layout); EMULATOR and
# TARGET_SYSTEM, where the caller sets them, run a cross-built program.

include(${CMAKE_CURRENT_LIST_DIR}/../tests/golden/cases.cmake)

# dorvex_built_package(<out_var> <build_dir>)
#
# Sets out_var to the one Debian package that the release workflow built in
# build_dir, and stops the check when there is none or more than one.
function(dorvex_built_package out_var build_dir)
  file(GLOB packages ${build_dir}/dorvex_*.deb)
  list(LENGTH packages package_count)
  if(NOT package_count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${build_dir}, found "
            "'${packages}'; run: cmake --workflow --preset release")
  endif()
  set(${out_var} ${packages} PARENT_SCOPE)
endfunction()

# dorvex_check_installed(<root> <prefix> <work_dir> <failures_var>)
#
# Checks the tree installed under root/prefix, appending a text for each
# failure to failures_var:
# - it holds the files that BUILD_DIR's install layout lists, and no other;
# - the program's run path leads from its own folder to the private
#   libraries, with no build-tree folder in it, and the libraries carry
#   none: a stale absolute path would let the checks pass on the build
#   tree's copies (a Windows program has its DLLs beside it instead);
# - the program passes every row of tests/golden/cases.cmake, each in a
#   fresh folder under work_dir. The rows that watch the model-access calls
#   run unwatched: an installed program has the real library, not the
#   recorder.
function(dorvex_check_installed root prefix work_dir failures_var)
  include(${BUILD_DIR}/dorvex_install_layout.cmake)
  set(failures ${${failures_var}})
  string(REGEX REPLACE "/+$" "" tree "${root}/${prefix}")

  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  set(wanted "")
  foreach(path IN LISTS DORVEX_INSTALLED_FILES)
    string(REGEX REPLACE "^/" "" path "${prefix}/${path}")
    list(APPEND wanted ${path})
  endforeach()
  list(SORT found)
  list(SORT wanted)
  if(NOT found STREQUAL wanted)
    string(REPLACE ";" "\n  " found_text "${found}")
    string(REPLACE ";" "\n  " wanted_text "${wanted}")
    message("installed files under ${root}:\n  ${found_text}\n"
            "expected:\n  ${wanted_text}")
    list(APPEND failures "installed files")
  endif()

  if(TARGET_SYSTEM STREQUAL "Windows")
    message(STATUS "run paths: none on Windows, the DLLs lie beside the program")
  else()
    foreach(path IN LISTS DORVEX_INSTALLED_FILES)
      if(IS_SYMLINK ${tree}/${path} OR
         NOT path MATCHES "(^|/)(bin/|lib[^/]*\\.so)")
        continue()
      endif()
      # READ_ELF gives the entries as a list, an empty entry kept, and
      # leaves a variable as it was where the file has no such entry.
      set(rpath "")
      set(runpath "")
      file(READ_ELF ${tree}/${path} RPATH rpath RUNPATH runpath
           CAPTURE_ERROR elf_error)
      string(REPLACE ";" ":" run_path "${rpath}${runpath}")
      set(wanted "^$")
      if(path STREQUAL DORVEX_INSTALLED_PROGRAM)
        set(wanted "^\\$ORIGIN/[^:]*/dorvex$")
      endif()
      if(elf_error OR NOT run_path MATCHES "${wanted}")
        message("${path}: run path '${run_path}'")
        list(APPEND failures "run path of ${path}")
      endif()
    endforeach()
  endif()

  foreach(row IN LISTS golden_cases)
    golden_case_fields("${row}")
    golden_case_command(command ${case_name} ${case_status} "${case_setup}"
      "${case_args}" PROGRAM ${tree}/${DORVEX_INSTALLED_PROGRAM}
      WORK_DIR ${work_dir}/${case_name}
      EMULATOR ${EMULATOR} TARGET_SYSTEM ${TARGET_SYSTEM})
    execute_process(COMMAND ${command}
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # A program that fails every case would bury the log: the first few
    # failures are shown whole, the rest by name.
    if(NOT status EQUAL 0)
      list(LENGTH failures failure_count)
      if(failure_count LESS 3)
        message("${out}")
      endif()
      list(APPEND failures "case ${case_name}")
    endif()
  endforeach()
  set(${failures_var} ${failures} PARENT_SCOPE)
endfunction()
