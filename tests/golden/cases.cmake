# End-to-end cases of the program. Each row runs the program once in a fresh
# directory holding examples/ and tests/golden/inputs/, and compares its exit
# status, standard output, standard error and "dorvex.ets" with the files in
# tests/golden/<name>/ (no dorvex.ets there: the run must not make one).
# On Windows each LF of those files is expected as CR LF, and a file
# <file>.windows, where a case has one, takes the place of <file>: a
# directory fails there to open rather than to read, and a Ctrl-Z byte ends
# a file read in text mode (binary_junk).
#
# Setup words: stale_menu (an earlier menu is there), menu_is_dir (a
# directory takes the menu's name), menu_full (the menu name leads to a full
# device), menu_symlink (the menu name is a link to kept_menu.ets, which must
# stay a link), menu_hardlink (the menu has a second name, second_name.ets,
# which must show the new menu too), desc_is_dir (a directory desc_dir),
# unicode_name (a copy of unicode_names.txt named Zürich_链路.txt, which no
# single-byte code page can spell), probe (run the program over the
# recording model-access stand-in and expect one Tiq_Init(2, 0, 0) call),
# stdout_full and stdout_closed (standard output on the full device, or
# closed); the injected faults desc_unreadable, workdir_readonly,
# file_size_limit and huge_line are described in cmake/RunGoldenCase.cmake.
# No case may leave a temporary file behind.

# name                      | status | setup                  | arguments after the program name
set(golden_cases
  # The command line.
  "no_arguments              | 1 | probe                  | "
  "keyword_and_path_only     | 1 | probe                  | obj_desc_file bus_tap.txt"
  "no_link_type              | 1 | probe                  | obj_desc_file bus_tap.txt -link_type"
  "first_keyword_misspelt    | 1 |                        | obj-desc_file bus_tap.txt -link_type bus_tap"
  "second_keyword_misspelt   | 1 |                        | obj_desc_file bus_tap.txt -link-type bus_tap"
  "unknown_link_type         | 1 | probe                  | obj_desc_file missing.txt -link_type point_to_point"
  "unicode_link_type         | 1 |                        | obj_desc_file bus_tap.txt -link_type 链路_Zürich"
  "fifth_argument_ignored    | 0 | probe                  | obj_desc_file bus_tap.txt -link_type bus_tap extra"
  "usage_on_full_device      | 1 | stdout_full            | "
  "unknown_type_stdout_closed | 1 | stdout_closed         | obj_desc_file missing.txt -link_type point_to_point"
  # The bundled examples, one per link type.
  "duplex_example            | 0 |                        | obj_desc_file duplex_link.txt -link_type duplex_link"
  "simplex_example           | 0 |                        | obj_desc_file simplex_link.txt -link_type simplex_link"
  "bus_tap_example           | 0 | stale_menu             | obj_desc_file bus_tap.txt -link_type bus_tap"
  "duplex_crlf               | 0 |                        | obj_desc_file duplex_crlf.txt -link_type duplex_link"
  "unicode_file_name         | 0 | unicode_name           | obj_desc_file Zürich_链路.txt -link_type duplex_link"
  # Labels and the menu.
  "menu_example              | 0 |                        | obj_desc_file menu_example.txt -link_type duplex_link"
  "transceiver_names         | 0 |                        | obj_desc_file trx_table.txt -link_type simplex_link"
  "label_of_511              | 0 |                        | obj_desc_file long_labels.txt -link_type bus_tap"
  "labels_cut                | 0 |                        | obj_desc_file long_labels.txt -link_type simplex_link"
  "label_with_quotes         | 0 |                        | obj_desc_file quote_label.txt -link_type bus_tap"
  # Stop rules and attribute-name lines.
  "simplex_stop_rule         | 0 |                        | obj_desc_file simplex_stop.txt -link_type simplex_link"
  "simplex_receiver_first    | 0 |                        | obj_desc_file simplex_receiver_first.txt -link_type simplex_link"
  "bus_tap_two_transmitters  | 0 |                        | obj_desc_file bus_tap_two.txt -link_type bus_tap"
  "duplex_near_misses        | 0 |                        | obj_desc_file duplex_near_miss.txt -link_type duplex_link"
  "ends_with_attribute_name  | 0 |                        | obj_desc_file ends_with_attribute_name.txt -link_type bus_tap"
  # Header lines.
  "header_lines              | 0 |                        | obj_desc_file headers.txt -link_type duplex_link"
  "no_object_name            | 0 |                        | obj_desc_file no_object_name.txt -link_type duplex_link"
  "empty_description         | 0 |                        | obj_desc_file empty.txt -link_type simplex_link"
  "long_header_line          | 0 |                        | obj_desc_file long_line.txt -link_type bus_tap"
  # Failures: reported on standard error, status 1, no menu claimed.
  "description_missing       | 1 | stale_menu             | obj_desc_file missing.txt -link_type bus_tap"
  "description_is_directory  | 1 | stale_menu desc_is_dir | obj_desc_file desc_dir -link_type bus_tap"
  "menu_is_directory         | 1 | menu_is_dir            | obj_desc_file bus_tap.txt -link_type bus_tap"
  "menu_on_full_device       | 1 | menu_full              | obj_desc_file bus_tap.txt -link_type bus_tap"
  "description_unreadable    | 1 | stale_menu desc_unreadable | obj_desc_file unreadable.txt -link_type bus_tap"
  "workdir_not_writable      | 1 | workdir_readonly       | obj_desc_file ../bus_tap.txt -link_type bus_tap"
  "menu_over_size_limit      | 1 | stale_menu file_size_limit | obj_desc_file long_labels.txt -link_type bus_tap"
  # Where the menu cannot be replaced as a whole, it is written through its
  # name as the user set it up.
  "menu_is_symlink           | 0 | menu_symlink           | obj_desc_file bus_tap.txt -link_type bus_tap"
  "menu_has_two_names        | 0 | menu_hardlink          | obj_desc_file bus_tap.txt -link_type bus_tap"
  "menu_in_readonly_dir      | 0 | workdir_readonly stale_menu | obj_desc_file ../bus_tap.txt -link_type bus_tap"
  # Hostile descriptions are input like any other: absorbed, status 0, a
  # well-formed menu of what could be read.
  "binary_junk               | 0 | stale_menu             | obj_desc_file binary_junk.bin -link_type bus_tap"
  "nul_bytes                 | 0 |                        | obj_desc_file nul_bytes.txt -link_type simplex_link"
  "huge_line                 | 0 | huge_line              | obj_desc_file huge_line.txt -link_type duplex_link"
  "no_line_end               | 0 |                        | obj_desc_file no_line_end.txt -link_type bus_tap"
)

# Sets case_name, case_status, case_setup and case_args from one row of the
# table, each without the blanks that line the columns up.
macro(golden_case_fields row)
  string(REPLACE "|" ";" golden_fields "${row}")
  list(GET golden_fields 0 case_name)
  list(GET golden_fields 1 case_status)
  list(GET golden_fields 2 case_setup)
  list(GET golden_fields 3 case_args)
  string(STRIP "${case_name}" case_name)
  string(STRIP "${case_status}" case_status)
  string(STRIP "${case_setup}" case_setup)
  string(STRIP "${case_args}" case_args)
endmacro()

get_filename_component(golden_source_dir ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

# golden_case_command(<out_var> <name> <status> <setup> <args>
#                     PROGRAM <program> WORK_DIR <dir>
#                     [PROBE_PROGRAM <program>] [TARGET_SYSTEM <system>]
#                     [EMULATOR <command>...] [LAUNCHER <command>...]
#                     [LAUNCHER_LOG <file>])
#
# Sets out_var to the command that runs one case, the fields of its row, in
# a fresh WORK_DIR through cmake/RunGoldenCase.cmake, for add_test or
# execute_process. The program finds its libraries by its run path alone:
# no library path is passed on from the environment. PROBE_PROGRAM runs the
# rows that watch the model-access calls; without it they run PROGRAM and
# the calls go unwatched. EMULATOR runs a cross-built program on
# TARGET_SYSTEM (CMAKE_SYSTEM_NAME); LAUNCHER goes in front of the program,
# and LAUNCHER_LOG is shown when the case fails.
function(golden_case_command out_var name status setup args)
  cmake_parse_arguments(PARSE_ARGV 5 case ""
    "PROGRAM;WORK_DIR;PROBE_PROGRAM;TARGET_SYSTEM;LAUNCHER_LOG"
    "EMULATOR;LAUNCHER")
  # A command list stays one argument of the script, not several.
  string(REPLACE ";" "\\;" emulator "${case_EMULATOR}")
  string(REPLACE ";" "\\;" launcher "${case_LAUNCHER}")
  set(command ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${CMAKE_COMMAND})
  list(APPEND command
    -DPROGRAM=${case_PROGRAM}
    -DPROBE_PROGRAM=${case_PROBE_PROGRAM}
    -DCASE=${name}
    -DSTATUS=${status}
    -DSETUP=${setup}
    "-DARGS=${args}"
    -DSOURCE_DIR=${golden_source_dir}
    -DWORK_DIR=${case_WORK_DIR}
    "-DEMULATOR=${emulator}"
    -DTARGET_SYSTEM=${case_TARGET_SYSTEM}
    "-DLAUNCHER=${launcher}"
    -DLAUNCHER_LOG=${case_LAUNCHER_LOG}
    -P ${golden_source_dir}/cmake/RunGoldenCase.cmake)
  set(${out_var} "${command}" PARENT_SCOPE)
endfunction()
