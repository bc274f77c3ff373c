# Where the install rules put the program and its two libraries, and how
# the program finds them: dorvex_install(<target>).
#
# The two libraries are private to the program: they are installed in a
# folder of their own, and the program's run path names that folder once,
# in the one form that its kind of install needs. A tree that cmake
# --install puts under any prefix works wherever it is put: the program
# finds the folder relative to itself. A tree for one fixed place, as the
# Debian package is, which is never moved, names the folder under the
# prefix the build was configured for; the loader finds that one also where
# it cannot tell where the program lies (no /proc, as in a bare chroot).
set(DORVEX_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/dorvex)
if(DORVEX_RELOCATABLE)
  file(RELATIVE_PATH dorvex_bin_to_lib /${CMAKE_INSTALL_BINDIR}
       /${DORVEX_PRIVATE_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${dorvex_bin_to_lib}")
else()
  set(CMAKE_INSTALL_RPATH "${CMAKE_INSTALL_FULL_LIBDIR}/dorvex")
endif()
# The build tree lays the libraries out as the installation does, so that
# every program there runs with the installed run path as it stands. A
# build-tree run path that install rewrote would need room for the rewrite,
# which CMake gives it as empty entries, and the loader takes an empty entry
# for the current directory. So a build for a fixed place, whose programs
# find their libraries only once installed there, builds no tests.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${DORVEX_PRIVATE_LIBDIR})
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
if(NOT DORVEX_RELOCATABLE AND BUILD_TESTING)
  message(FATAL_ERROR "with DORVEX_RELOCATABLE=OFF the programs find their "
          "libraries only once installed in ${CMAKE_INSTALL_FULL_LIBDIR}/dorvex, "
          "so the tests cannot run in the build tree: configure with "
          "-DBUILD_TESTING=OFF, as the Debian package is, or leave "
          "DORVEX_RELOCATABLE on")
endif()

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
