# Where the install rules put the program and its two libraries, and how
# the program finds them: dorvex_install(<target>).
#
# The two libraries are private to the program: they are installed in a
# folder of their own, which the installed program finds relative to itself,
# so the tree works wherever it is put. Where the loader cannot tell where
# the program lies (no /proc), it looks in the folder of the prefix the
# build was configured for, as the Debian package installs it.
set(DORVEX_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/dorvex)
file(RELATIVE_PATH dorvex_bin_to_lib /${CMAKE_INSTALL_BINDIR}
     /${DORVEX_PRIVATE_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${dorvex_bin_to_lib}"
    "${CMAKE_INSTALL_FULL_LIBDIR}/dorvex")
# The build tree lays the libraries out as the installation does, so that
# every program there runs with the installed run path as it stands. A
# build-tree run path that install rewrote would need room for the rewrite,
# which CMake gives it as empty entries, and the loader takes an empty entry
# for the current directory.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${DORVEX_PRIVATE_LIBDIR})
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)

# dorvex_install(<target>): installs the program into the binary folder or
# a library into the private one (a DLL beside the program). A stripped
# install, as the package's is, also drops the compiler's identification
# from an ELF file, as Debian's own packages do.
function(dorvex_install target)
  install(TARGETS ${target}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${DORVEX_PRIVATE_LIBDIR} NAMELINK_SKIP)
  get_target_property(type ${target} TYPE)
  set(folder ${DORVEX_PRIVATE_LIBDIR})
  if(type STREQUAL "EXECUTABLE")
    set(folder ${CMAKE_INSTALL_BINDIR})
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endif()
endfunction()
