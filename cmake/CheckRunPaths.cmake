# Fails when a binary's run path has an entry that the loader would take
# relative to the current directory: an empty entry or one that starts
# neither with / nor with $ORIGIN. A program run in a directory that holds
# a library of the same name as one it needs would load that library.
#
# Variables: FILES, the binaries, separated by semicolons.

set(failures "")
foreach(file IN LISTS FILES)
  # READ_ELF leaves a variable as it was where the file has no such entry.
  set(rpath "")
  set(runpath "")
  file(READ_ELF ${file} RPATH rpath RUNPATH runpath)
  foreach(kind rpath runpath)
    # READ_ELF gives the entries as a list.
    string(REPLACE ";" ":" value "${${kind}}")
    if(value STREQUAL "")
      continue()
    endif()
    set(bad "")
    if(value MATCHES "(^|:)(:|$)")
      set(bad "an empty entry")
    endif()
    string(REPLACE ":" ";" entries "${value}")
    foreach(entry IN LISTS entries)
      if(NOT entry STREQUAL "" AND NOT entry MATCHES "^(/|\\$ORIGIN(/|$))")
        set(bad "the entry '${entry}'")
      endif()
    endforeach()
    if(bad)
      message("${file}: ${kind} '${value}' has ${bad}")
      list(APPEND failures ${file})
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "run paths that search the current directory")
endif()
