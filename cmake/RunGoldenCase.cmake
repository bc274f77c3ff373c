# Runs one end-to-end case of the program in a fresh directory and compares
# its exit status, standard output, standard error and "dorvex.ets" byte for
# byte with the case's expected files. A stream without an expected file
# must stay empty.
#
# Variables: PROGRAM, CASE, STATUS, SETUP (words, any of stale_menu,
# menu_is_dir, menu_full, menu_symlink, menu_hardlink, desc_is_dir,
# unicode_name, file_size_limit, stdout_full, stdout_closed, probe), ARGS
# (the arguments after the program name), SOURCE_DIR, WORK_DIR; for a cross
# build EMULATOR (the command that runs PROGRAM) and TARGET_SYSTEM
# (CMAKE_SYSTEM_NAME).
# tests/golden/cases.cmake's golden_case_command puts them together.
#
# The setup word probe runs PROBE_PROGRAM, the program over the recording
# model-access stand-in, and expects its one Tiq_Init call; where no
# PROBE_PROGRAM is given (an installed program has the real library), it
# runs PROGRAM and the call goes unwatched.
#
# A Windows program writes its files and its standard streams in text mode,
# so every LF it writes arrives as CR LF: its expectation is the common one
# with each LF turned into CR LF. Where the platform changes a result for
# another reason, the case holds <file>.windows beside <file>.
#
# Optional: LAUNCHER, a command list put in front of the program (valgrind
# and its options, for the memcheck cases), and LAUNCHER_LOG, a file that
# the launcher writes and that is shown when the case fails. The exit
# status is compared as for the bare program, so the launcher must pass the
# program's own status through and use one of its own for its findings.
#
# Setup words for injected faults: desc_unreadable (unreadable.txt, a
# description without read permission), workdir_readonly (the program runs
# in readonly/, a directory without write permission, so the arguments name
# the description as ../<file>), huge_line (huge_line.txt, made here:
# a description with a line of four megabytes). As root, permissions stop
# nobody, so the first two run the program without the capabilities that
# override them. file_size_limit runs the program under a file-size limit
# of 512 bytes, which the case's menu must pass and its messages must not.
# stdout_full gives the program the full device as its standard output,
# stdout_closed none at all; what it could not write there must be reported
# on standard error.
#
# Every case also checks that the program left no temporary file of the
# menu (".dorvex.ets.*") behind.

set(expected_dir ${SOURCE_DIR}/tests/golden/${CASE})
set(text_mode_crlf OFF)
set(platform_suffix "")
if(TARGET_SYSTEM STREQUAL "Windows")
  set(text_mode_crlf ON)
  set(platform_suffix ".windows")
endif()

# The expected file of the case, the platform's own where it has one.
function(expected_file name out_var)
  set(path ${expected_dir}/${name})
  if(platform_suffix AND EXISTS ${path}${platform_suffix})
    set(path ${path}${platform_suffix})
  endif()
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
expected_file(stdout expected_stdout)
expected_file(stderr expected_stderr)
expected_file(dorvex.ets expected_menu)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB inputs ${SOURCE_DIR}/examples/* ${SOURCE_DIR}/tests/golden/inputs/*)
file(COPY ${inputs} DESTINATION ${WORK_DIR})

set(run_dir ${WORK_DIR})
separate_arguments(setup UNIX_COMMAND "${SETUP}")
# Where the runner wants the platform's help and the platform has none, the
# case is skipped with the reason.
if(TARGET_SYSTEM STREQUAL "Windows")
  foreach(step IN LISTS setup)
    if(step MATCHES "^(menu_symlink|menu_hardlink)$")
      message("skipped on Windows: a link looks to the program there like "
              "the file it leads to")
      return()
    elseif(step STREQUAL "file_size_limit")
      message("skipped on Windows: it has no file-size limit")
      return()
    elseif(step MATCHES "^(stdout_full|stdout_closed)$")
      message("skipped on Windows: it has no full device, and its console "
              "program gets no closed standard output")
      return()
    elseif(step STREQUAL "menu_full")
      message("skipped on Windows: it has no device that is always full")
      return()
    elseif(step MATCHES "^(desc_unreadable|workdir_readonly)$")
      # Root's permissions are made to count by dropping its capabilities,
      # and under wine the program reads and writes through them anyway.
      message("skipped on Windows: permissions are not made to count there")
      return()
    endif()
  endforeach()
endif()
# The directory is made read-only after every other step.
if(SETUP MATCHES "workdir_readonly")
  set(run_dir ${WORK_DIR}/readonly)
  file(MAKE_DIRECTORY ${run_dir})
endif()
# As an earlier run of the program on this platform left it.
set(stale_line_end "\n")
if(text_mode_crlf)
  set(stale_line_end "\r\n")
endif()
set(stale_text "stale menu from an earlier run${stale_line_end}")
set(wrapper "")
set(stdout_file ${WORK_DIR}/actual.stdout)
foreach(step IN LISTS setup)
  if(step STREQUAL "stale_menu")
    file(WRITE ${run_dir}/dorvex.ets "${stale_text}")
  elseif(step STREQUAL "menu_symlink")
    # The user's link to a menu kept elsewhere: written through, kept a link.
    file(WRITE ${run_dir}/kept_menu.ets "${stale_text}")
    file(CREATE_LINK kept_menu.ets ${run_dir}/dorvex.ets SYMBOLIC)
  elseif(step STREQUAL "menu_hardlink")
    # A menu with a second name: both names see the new menu.
    file(WRITE ${run_dir}/dorvex.ets "${stale_text}")
    file(CREATE_LINK ${run_dir}/dorvex.ets ${run_dir}/second_name.ets)
  elseif(step STREQUAL "stdout_full")
    set(stdout_file /dev/full)
  elseif(step STREQUAL "stdout_closed" AND LAUNCHER)
    message("skipped under a launcher: the launcher's own log file would "
            "take the closed standard output")
    return()
  elseif(step STREQUAL "stdout_closed")
    set(wrapper sh -c "exec \"$0\" \"$@\" >&-")
  elseif(step STREQUAL "file_size_limit")
    find_program(prlimit prlimit REQUIRED)
    set(wrapper ${prlimit} --fsize=512:512)
  elseif(step STREQUAL "menu_is_dir")
    file(MAKE_DIRECTORY ${WORK_DIR}/dorvex.ets)
  elseif(step STREQUAL "menu_full")
    file(CREATE_LINK /dev/full ${WORK_DIR}/dorvex.ets SYMBOLIC)
  elseif(step STREQUAL "desc_is_dir")
    file(MAKE_DIRECTORY ${WORK_DIR}/desc_dir)
  elseif(step STREQUAL "unicode_name")
    file(COPY_FILE ${WORK_DIR}/unicode_names.txt "${WORK_DIR}/Zürich_链路.txt")
  elseif(step STREQUAL "desc_unreadable")
    file(COPY_FILE ${SOURCE_DIR}/examples/bus_tap.txt
         ${WORK_DIR}/unreadable.txt)
    execute_process(COMMAND chmod 000 ${WORK_DIR}/unreadable.txt
                    COMMAND_ERROR_IS_FATAL ANY)
  elseif(step STREQUAL "workdir_readonly")
    # The program runs in readonly/, made above.
  elseif(step STREQUAL "huge_line")
    # The value line of the first block runs on for four megabytes; the
    # second block follows it.
    string(REPEAT "x" 4194304 filler)
    file(WRITE ${WORK_DIR}/huge_line.txt
         "Model name\t: campus\nObject name\t: huge_link\n"
         "\tattribute_name\t: transmitter a\n\tgroup\t: Physical\n"
         "\tvalue\t: campus.core.${filler}.pt_1_2\n"
         "\tattribute_name\t: transmitter b\n\tgroup\t: Physical\n"
         "\tvalue\t: campus.edge.switch_2.pt_3_4\n")
  elseif(NOT step STREQUAL "probe")
    message(FATAL_ERROR "unknown setup step '${step}'")
  endif()
endforeach()

if(SETUP MATCHES "workdir_readonly")
  execute_process(COMMAND chmod a-w ${run_dir} COMMAND_ERROR_IS_FATAL ANY)
endif()

# Root reads and writes whatever the permissions say: drop the two
# capabilities that let it, for the cases where permissions must count.
set(without_override "")
if(SETUP MATCHES "desc_unreadable|workdir_readonly")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    find_program(setpriv setpriv REQUIRED)
    set(without_override ${setpriv}
        --inh-caps=-dac_override,-dac_read_search
        --bounding-set=-dac_override,-dac_read_search)
  endif()
endif()

set(watch_calls OFF)
if(SETUP MATCHES "probe" AND PROBE_PROGRAM)
  set(PROGRAM ${PROBE_PROGRAM})
  set(watch_calls ON)
endif()

separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${without_override} ${wrapper} ${EMULATOR} ${LAUNCHER} ${PROGRAM} ${args}
  WORKING_DIRECTORY ${run_dir}
  RESULT_VARIABLE status
  OUTPUT_FILE ${stdout_file}
  ERROR_FILE ${WORK_DIR}/actual.stderr)

set(failures "")

function(hex_of path out_var)
  if(EXISTS ${path})
    file(READ ${path} hex HEX)
  else()
    set(hex "")
  endif()
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

# Two hex digits a byte, sixteen bytes a line.
function(print_hex label hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " spaced "${hex}")
  string(REPEAT "[0-9a-f][0-9a-f] " 16 sixteen_bytes)
  string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " spaced "${spaced}")
  message("  ${label}:\n    ${spaced}")
endfunction()

# The hex of text-mode output for the hex of its text: each byte 0a becomes
# 0d 0a. Spaced out, a byte is two digits and a blank, so "0a " can only
# match a whole byte.
function(text_mode_hex hex out_var)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " spaced "${hex}")
  string(REPLACE "0a " "0d0a" spaced "${spaced}")
  string(REPLACE " " "" spaced "${spaced}")
  set(${out_var} "${spaced}" PARENT_SCOPE)
endfunction()

function(expect_same what expected_path actual_path)
  hex_of(${expected_path} want)
  if(text_mode_crlf)
    text_mode_hex("${want}" want)
  endif()
  hex_of(${actual_path} got)
  if(NOT want STREQUAL got)
    message("${what} differs")
    print_hex("expected" "${want}")
    print_hex("actual" "${got}")
    set(failures "${failures} ${what}" PARENT_SCOPE)
  endif()
endfunction()

if(NOT status STREQUAL STATUS)
  message("exit status: expected ${STATUS}, got ${status}")
  set(failures "${failures} status")
endif()

# Standard error is compared on every case: a case without an expected file
# expects it empty, whatever the status.
expect_same("standard output" ${expected_stdout} ${WORK_DIR}/actual.stdout)
expect_same("standard error" ${expected_stderr} ${WORK_DIR}/actual.stderr)

# No expected menu means the run must not have made one: the menu name is
# then absent or still what the setup put there.
set(menu ${run_dir}/dorvex.ets)
if(EXISTS ${expected_menu})
  expect_same("dorvex.ets" ${expected_menu} ${menu})
elseif(SETUP MATCHES "menu_is_dir")
  if(NOT IS_DIRECTORY ${menu})
    message("dorvex.ets is no longer the directory the case made")
    set(failures "${failures} menu")
  endif()
elseif(NOT SETUP MATCHES "menu_full" AND EXISTS ${menu})
  message("dorvex.ets was written, but the case expects none")
  set(failures "${failures} menu")
endif()

if(SETUP MATCHES "menu_symlink" AND NOT IS_SYMLINK ${menu})
  message("dorvex.ets is no longer the link the case made")
  set(failures "${failures} link")
endif()
if(SETUP MATCHES "menu_hardlink" AND EXISTS ${expected_menu})
  expect_same("second_name.ets" ${expected_menu} ${run_dir}/second_name.ets)
endif()
file(GLOB left_behind LIST_DIRECTORIES true ${run_dir}/.dorvex.ets.*)
if(left_behind)
  message("left behind: ${left_behind}")
  set(failures "${failures} temporary")
endif()

if(watch_calls)
  file(WRITE ${WORK_DIR}/expected.calls "Tiq_Init(2, 0, 0)\n")
  expect_same("model-access calls" ${WORK_DIR}/expected.calls
              ${WORK_DIR}/tiq_init.calls)
endif()

if(SETUP MATCHES "workdir_readonly")
  execute_process(COMMAND chmod u+w ${WORK_DIR}/readonly)
endif()

if(failures AND LAUNCHER_LOG AND EXISTS ${LAUNCHER_LOG})
  file(READ ${LAUNCHER_LOG} launcher_report)
  message("launcher's report (${LAUNCHER_LOG}):\n${launcher_report}")
endif()

if(failures)
  message(FATAL_ERROR "case ${CASE} failed:${failures}\n"
          "command: ${EMULATOR} ${PROGRAM} ${ARGS} (in ${WORK_DIR})")
endif()
