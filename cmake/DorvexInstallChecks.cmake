# Checks shared by the install check and the package check: that an
# installed tree holds the listed files and nothing else, that the installed
# program finds its private libraries by its run path alone, and that it
# passes the end-to-end table as the build tree's program does.

set(dorvex_source_dir ${CMAKE_CURRENT_LIST_DIR}/..)

# Compares the files under root with the list in BUILD_DIR's install layout
# (relative to root/prefix); appends a failure text to failures_var.
function(dorvex_check_tree root prefix failures_var)
  include(${BUILD_DIR}/dorvex_install_layout.cmake)
  set(failures ${${failures_var}})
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
  set(${failures_var} ${failures} PARENT_SCOPE)
endfunction()

# Runs every row of tests/golden/cases.cmake with program, each in a fresh
# folder under work_dir; EMULATOR and TARGET_SYSTEM, where the caller sets
# them, run a cross-built program. The rows that watch the model-access
# calls run unwatched: an installed program has the real library, not the
# recorder.
function(dorvex_run_golden_cases program work_dir failures_var)
  include(${dorvex_source_dir}/tests/golden/cases.cmake)
  set(failures ${${failures_var}})
  foreach(row IN LISTS golden_cases)
    golden_case_fields("${row}")
    golden_case_command(command ${case_name} ${case_status} "${case_setup}"
      "${case_args}" PROGRAM ${program} WORK_DIR ${work_dir}/${case_name}
      EMULATOR ${EMULATOR} TARGET_SYSTEM ${TARGET_SYSTEM})
    execute_process(COMMAND ${command}
      RESULT_VARIABLE status
      OUTPUT_VARIABLE out
      ERROR_VARIABLE out)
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

# The installed program's run path must lead from its own folder to the
# private libraries, with no build-tree folder left in it, and the libraries
# must carry none: a stale absolute path would let the checks pass on the
# build tree's copies. A Windows program has no run path: it finds its DLLs
# beside it.
function(dorvex_check_run_paths root prefix failures_var)
  if(TARGET_SYSTEM STREQUAL "Windows")
    message(STATUS "run paths: none on Windows, the DLLs lie beside the program")
    return()
  endif()
  include(${BUILD_DIR}/dorvex_install_layout.cmake)
  set(failures ${${failures_var}})
  find_program(readelf NAMES readelf REQUIRED)
  foreach(path IN LISTS DORVEX_INSTALLED_FILES)
    set(file ${root}/${prefix}/${path})
    if(IS_SYMLINK ${file} OR NOT path MATCHES "(^|/)(bin/|lib[^/]*\\.so)")
      continue()
    endif()
    execute_process(COMMAND ${readelf} -d ${file}
      OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
    set(run_path "")
    if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)[^[]*\\[([^]]*)\\]")
      set(run_path "${CMAKE_MATCH_2}")
    endif()
    set(wanted "^$")
    if(path STREQUAL DORVEX_INSTALLED_PROGRAM)
      set(wanted "^\\$ORIGIN/[^:]*/dorvex$")
    endif()
    if(NOT status EQUAL 0 OR NOT run_path MATCHES "${wanted}")
      message("${path}: run path '${run_path}'")
      list(APPEND failures "run path of ${path}")
    endif()
  endforeach()
  set(${failures_var} ${failures} PARENT_SCOPE)
endfunction()
