# Checks a release as the distribution and a user would: the packaged
# program and libraries carry the hardening that the release flags ask for,
# the source tarball holds the source tree and nothing else, and unpacked
# in an empty folder it passes the tests and makes a Debian package that is
# byte for byte the one of the release build. That second build is in
# another folder, at another time, from sources without repository.
#
# Variables: BUILD_DIR (the release build, its package made), WORK_DIR (a
# scratch folder).
cmake_minimum_required(VERSION 3.25)
get_filename_component(BUILD_DIR ${BUILD_DIR} ABSOLUTE)
get_filename_component(WORK_DIR ${WORK_DIR} ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/DorvexInstallChecks.cmake)
include(${BUILD_DIR}/dorvex_install_layout.cmake)
include(${BUILD_DIR}/dorvex_release.cmake)

# Sets out_var to the lines of archive's listing (tar tv) that other's
# lacks: the members whose mode, owner, size or time is not the same.
function(listing_only_in out_var archive other)
  foreach(side archive other)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tvf ${${side}}
      OUTPUT_VARIABLE listing)
    string(REPLACE "\n" ";" listing_${side} "${listing}")
  endforeach()
  if(listing_other)
    list(REMOVE_ITEM listing_archive ${listing_other})
  endif()
  set(${out_var} ${listing_archive} PARENT_SCOPE)
endfunction()

dorvex_built_package(package ${BUILD_DIR})
set(failures "")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Hardening: hardening-check on each ELF file of the package. Two findings
# are not faults. libtiq has no array and no local whose address is taken,
# so the stack protector has nothing to guard in it. And the linker marks a
# file as built for control-flow protection only when every object in it is
# marked: where the C library's start files are not, no file linked with
# them can be, and the check falls to the build's own objects instead.
find_program(hardening_check NAMES hardening-check REQUIRED)
find_program(readelf NAMES readelf REQUIRED)
set(root ${WORK_DIR}/root)
execute_process(COMMAND dpkg -x ${package} ${root} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg -x ${package} failed: ${status}")
endif()
set(cet_note "x86 feature: IBT, SHSTK")
set(skip_cf "")
execute_process(COMMAND ${DORVEX_CXX_COMPILER} -print-file-name=crti.o
  OUTPUT_VARIABLE start_file OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${readelf} -n ${start_file} OUTPUT_VARIABLE notes)
if(DORVEX_CF_PROTECTION AND NOT notes MATCHES "${cet_note}")
  message(STATUS "${start_file} is not marked for control-flow "
          "protection: checking the build's objects for it")
  set(skip_cf --nocfprotection)
  file(GLOB_RECURSE objects ${BUILD_DIR}/*.o)
  foreach(object IN LISTS objects)
    execute_process(COMMAND ${readelf} -n ${object} OUTPUT_VARIABLE notes)
    if(NOT notes MATCHES "${cet_note}")
      file(RELATIVE_PATH object ${BUILD_DIR} ${object})
      list(APPEND failures "control-flow protection of ${object}")
    endif()
  endforeach()
endif()
foreach(path IN LISTS DORVEX_INSTALLED_FILES)
  set(file ${root}/usr/${path})
  if(IS_SYMLINK ${file} OR NOT path MATCHES "(^|/)(bin/|lib[^/]*\\.so)")
    continue()
  endif()
  set(skip ${skip_cf})
  if(path MATCHES "/libtiq\\.so")
    list(APPEND skip --nostackprotector)
  endif()
  execute_process(COMMAND ${hardening_check} ${skip} ${file}
    OUTPUT_VARIABLE out RESULT_VARIABLE status)
  message(STATUS "${out}")
  if(NOT status EQUAL 0)
    list(APPEND failures "hardening of ${path}")
  endif()
endforeach()

# hardening-check knows stack-clash protection only by the probing loop of
# a frame of many pages. The program's one frame over a page, the
# transceiver name parser's, is probed once instead, and that probe is
# looked for here.
if(DORVEX_PROCESSOR STREQUAL "x86_64")
  find_program(objdump NAMES objdump REQUIRED)
  execute_process(
    COMMAND ${objdump} -d --no-show-raw-insn
            ${root}/usr/${DORVEX_INSTALLED_PROGRAM}
    OUTPUT_VARIABLE code RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT code MATCHES
     "sub +\\$0x1000,%rsp\n[^\n]*orq? +\\$0x0,\\(%rsp\\)")
    message("${DORVEX_INSTALLED_PROGRAM} holds no stack probe: built "
            "without -fstack-clash-protection, or no frame of it reaches "
            "a page any more")
    list(APPEND failures "stack-clash protection of the program")
  endif()
endif()

# The source tarball: one folder, holding the listed paths and the time
# stamp, nothing else.
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target package_source
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(tarball ${BUILD_DIR}/${DORVEX_SOURCE_RELEASE_NAME}.tar.gz)
if(NOT status EQUAL 0 OR NOT EXISTS ${tarball})
  message(FATAL_ERROR "${out}package_source did not make ${tarball}")
endif()
# The tarball is the last commit: changes not committed would show as a
# difference of the packages below, so CPack's warning of them is shown.
if(out MATCHES "CMake Warning")
  message("${out}")
endif()
# Made again under another umask, the tarball has the same bytes.
file(RENAME ${tarball} ${WORK_DIR}/first.tar.gz)
execute_process(
  COMMAND sh -c "umask 002 && exec \"$@\"" sh
          ${CMAKE_COMMAND} --build ${BUILD_DIR} --target package_source
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${tarball}
                        ${WORK_DIR}/first.tar.gz
  RESULT_VARIABLE same)
if(NOT status EQUAL 0 OR NOT same EQUAL 0)
  listing_only_in(changed ${tarball} ${WORK_DIR}/first.tar.gz)
  string(REPLACE ";" "\n  " changed "${changed}")
  message("the tarball made again under umask 002 differs:\n  ${changed}")
  list(APPEND failures "reproducible source tarball")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${tarball}
  OUTPUT_VARIABLE members RESULT_VARIABLE status)
string(REPLACE "\n" ";" members "${members}")
set(tops "")
foreach(member IN LISTS members)
  if(member MATCHES "^${DORVEX_SOURCE_RELEASE_NAME}/([^/]+)")
    list(APPEND tops ${CMAKE_MATCH_1})
  elseif(NOT member STREQUAL "")
    list(APPEND tops "${member}")
  endif()
endforeach()
list(REMOVE_DUPLICATES tops)
list(SORT tops)
set(wanted ${DORVEX_SOURCE_RELEASE_PATHS} SOURCE_DATE_EPOCH)
list(SORT wanted)
if(NOT status EQUAL 0 OR NOT tops STREQUAL wanted)
  message("${tarball} holds:\n  ${tops}\nexpected:\n  ${wanted}")
  list(APPEND failures "source tarball contents")
endif()

# Unpacked in an empty folder: the README's test command, then the release.
set(source ${WORK_DIR}/source/${DORVEX_SOURCE_RELEASE_NAME})
file(MAKE_DIRECTORY ${WORK_DIR}/source)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${tarball}
  WORKING_DIRECTORY ${WORK_DIR}/source RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "unpacking ${tarball} failed: ${status}")
endif()
# The builds run with another umask than the usual 022, which must not
# show in the package.
foreach(workflow ci release)
  message(STATUS "source tarball: cmake --workflow --preset ${workflow}")
  execute_process(
    COMMAND sh -c "umask 002 && exec \"$@\"" sh
            ${CMAKE_COMMAND} --workflow --preset ${workflow}
    WORKING_DIRECTORY ${source}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message("${out}")
    list(APPEND failures "workflow ${workflow} of the source tarball")
  endif()
endforeach()

# The two packages, byte for byte. Where they differ, the members and the
# files in them that differ are named, and diffoscope shows how where it is
# installed.
get_filename_component(package_name ${package} NAME)
set(rebuilt ${source}/build/release/${package_name})
if(NOT EXISTS ${rebuilt})
  list(APPEND failures "package of the source tarball")
else()
  file(SHA256 ${package} package_sum)
  file(SHA256 ${rebuilt} rebuilt_sum)
  message(STATUS "${package_name}: ${package_sum}")
  if(NOT package_sum STREQUAL rebuilt_sum)
    message("${package} and ${rebuilt} differ")
    set(different "")
    foreach(side IN ITEMS "release;${package}" "rebuilt;${rebuilt}")
      list(GET side 0 name)
      list(GET side 1 deb)
      set(dir ${WORK_DIR}/compare/${name})
      file(MAKE_DIRECTORY ${dir}/members)
      execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${deb}
        WORKING_DIRECTORY ${dir}/members)
      file(GLOB tars RELATIVE ${dir}/members ${dir}/members/*.tar*)
      foreach(tar IN LISTS tars)
        file(MAKE_DIRECTORY ${dir}/${tar})
        execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf
                                ${dir}/members/${tar}
          WORKING_DIRECTORY ${dir}/${tar})
      endforeach()
    endforeach()
    set(a ${WORK_DIR}/compare/release)
    set(b ${WORK_DIR}/compare/rebuilt)
    file(GLOB_RECURSE files_a LIST_DIRECTORIES false RELATIVE ${a} ${a}/*)
    file(GLOB_RECURSE files_b LIST_DIRECTORIES false RELATIVE ${b} ${b}/*)
    set(files ${files_a} ${files_b})
    list(REMOVE_DUPLICATES files)
    list(SORT files)
    foreach(file IN LISTS files)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                              ${a}/${file} ${b}/${file}
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(NOT status EQUAL 0)
        message("  differs: ${file}")
        list(APPEND different ${file})
      endif()
    endforeach()
    # A member whose files are the same may still differ in their modes,
    # owners or times: the archive's listing shows which.
    foreach(member IN LISTS different)
      if(NOT member MATCHES "^members/(.*\\.tar.*)")
        continue()
      endif()
      set(tar ${CMAKE_MATCH_1})
      listing_only_in(only_a ${a}/${member} ${b}/${member})
      foreach(line IN LISTS only_a)
        message("  ${tar} of the release: ${line}")
      endforeach()
      listing_only_in(only_b ${b}/${member} ${a}/${member})
      foreach(line IN LISTS only_b)
        message("  ${tar} rebuilt: ${line}")
      endforeach()
    endforeach()
    if(different STREQUAL "")
      message("  every member and every file in them is the same: the "
              "archives' own headers differ")
    endif()
    find_program(diffoscope NAMES diffoscope)
    if(diffoscope)
      execute_process(COMMAND ${diffoscope} ${package} ${rebuilt})
    endif()
    list(APPEND failures "reproducible package")
  endif()
endif()

if(failures)
  string(REPLACE ";" ", " failures "${failures}")
  message(FATAL_ERROR "release check: ${failures} failed")
endif()
message(STATUS "release check passed")
