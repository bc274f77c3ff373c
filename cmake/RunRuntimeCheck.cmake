# Fails when the program or one of its two libraries needs the C++ runtime
# (libstdc++) or the compiler's unwinder (libgcc_s) at load time: they are
# written to need the C library alone, besides each other and the system.
#
# Variables: FILES (the program and the libraries, a list), TARGET_SYSTEM
# (CMAKE_SYSTEM_NAME), and the tool that lists a file's load-time needs:
# READELF for an ELF file, OBJDUMP for a Windows one.

if(TARGET_SYSTEM STREQUAL "Windows")
  set(list_needs ${OBJDUMP} -p)
  set(need_regex "DLL Name: ([^\n]+)")
else()
  set(list_needs ${READELF} -d)
  set(need_regex "\\(NEEDED\\)[^\n]*\\[([^]\n]+)\\]")
endif()

set(failures "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${list_needs} ${file}
    RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list what ${file} needs: ${errors}")
  endif()
  string(REGEX MATCHALL "${need_regex}" entries "${listing}")
  set(needs "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "${need_regex}" "\\1" need "${entry}")
    string(STRIP "${need}" need)
    list(APPEND needs ${need})
  endforeach()
  message("${file} needs: ${needs}")
  foreach(need IN LISTS needs)
    if(need MATCHES "^(libstdc\\+\\+|libgcc_s)")
      set(failures "${failures}\n  ${file} needs ${need}")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "the C++ runtime is needed at load time:${failures}")
endif()
