# What the install rules put where, and the Windows archive. The Debian
# package is made from the same install rules by debian/rules; a Windows
# build configured with DORVEX_WINDOWS_ZIP makes dorvex-<version>-win64.zip,
# one folder holding what the install rules put in the prefix
# (cmake --workflow --preset windows-release).

# What the install rules put where, relative to the prefix, the prefix the
# build was configured for, the program's run path, whether the tree may be
# moved and the private folder of the libraries, one "key value" a line, for
# the checks that install the tree or unpack a package and compare it file
# by file (tests/install/, tests/release/). A Windows program has its DLLs
# beside it; elsewhere the libraries go with their versioned names into the
# private folder.
set(dorvex_files ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:dorvex>)
if(WIN32)
  list(APPEND dorvex_files ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:rux>
       ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tiq>
       ${CMAKE_INSTALL_DOCDIR}/dorvex.tq.x.html
       ${CMAKE_INSTALL_DOCDIR}/changelog.txt
       ${CMAKE_INSTALL_DOCDIR}/copyright.txt
       ${CMAKE_INSTALL_DOCDIR}/README.txt)
else()
  foreach(library rux tiq)
    list(APPEND dorvex_files
         ${DORVEX_PRIVATE_LIBDIR}/$<TARGET_FILE_NAME:${library}>
         ${DORVEX_PRIVATE_LIBDIR}/$<TARGET_SONAME_FILE_NAME:${library}>)
  endforeach()
  list(APPEND dorvex_files
       ${CMAKE_INSTALL_MANDIR}/man1/dorvex.tq.x.1.gz
       ${CMAKE_INSTALL_DOCDIR}/changelog.gz
       ${CMAKE_INSTALL_DOCDIR}/copyright)
endif()
list(APPEND dorvex_files
     ${CMAKE_INSTALL_DOCDIR}/examples/bus_tap.txt
     ${CMAKE_INSTALL_DOCDIR}/examples/duplex_link.txt
     ${CMAKE_INSTALL_DOCDIR}/examples/simplex_link.txt)
# The Windows archive's folders are the prefix itself: "." in the paths.
list(TRANSFORM dorvex_files REPLACE "^(\\./)+" "")
set(dorvex_program ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:dorvex>)
string(REGEX REPLACE "^(\\./)+" "" dorvex_program "${dorvex_program}")
list(JOIN dorvex_files "\nfile " dorvex_file_lines)
list(JOIN CMAKE_INSTALL_RPATH ":" dorvex_run_path)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/dorvex_install_layout.txt
     CONTENT "version ${PROJECT_VERSION}
prefix ${CMAKE_INSTALL_PREFIX}
run_path ${dorvex_run_path}
relocatable ${DORVEX_RELOCATABLE}
libraries ${DORVEX_PRIVATE_LIBDIR}
program ${dorvex_program}
file ${dorvex_file_lines}\n")

option(DORVEX_WINDOWS_ZIP "Make the Windows archive (target windows_zip)" OFF)
if(WIN32 AND DORVEX_WINDOWS_ZIP)
  # A cache that a configure left before the mingw-w64 binutils were
  # installed names the host's tools, which would make other binaries from
  # the same sources: such a build is refused rather than released.
  get_filename_component(compiler ${CMAKE_CXX_COMPILER} NAME)
  string(REGEX REPLACE "g\\+\\+.*$" "" tool_prefix "${compiler}")
  foreach(tool AR LINKER NM OBJCOPY OBJDUMP RANLIB STRIP DLLTOOL)
    get_filename_component(name "${CMAKE_${tool}}" NAME)
    if(NOT name STREQUAL "" AND NOT name MATCHES "^${tool_prefix}")
      message(FATAL_ERROR "CMAKE_${tool} is '${CMAKE_${tool}}', not the "
              "toolchain's ${tool_prefix} tool: the cache is from a "
              "configure without the mingw-w64 binutils. Configure afresh: "
              "cmake --preset <preset> --fresh")
    endif()
  endforeach()
  # Every tool the archive needs that is missing, named in one message
  # before anything is built.
  set(dorvex_tools_missing "")
  set(dorvex_packages_missing "")
  foreach(tool_package mandoc:mandoc zip:zip find:findutils)
    string(REPLACE ":" ";" tool_package ${tool_package})
    list(GET tool_package 0 tool)
    find_program(dorvex_tool_${tool} ${tool} NO_CACHE)
    if(NOT dorvex_tool_${tool})
      list(APPEND dorvex_tools_missing ${tool})
      list(GET tool_package 1 package)
      list(APPEND dorvex_packages_missing ${package})
    endif()
  endforeach()
  if(dorvex_tools_missing)
    list(JOIN dorvex_tools_missing ", " dorvex_tools_missing)
    list(JOIN dorvex_packages_missing " " dorvex_packages_missing)
    message(FATAL_ERROR "the Windows archive needs ${dorvex_tools_missing}, "
            "which are not installed (Debian: apt-get install "
            "${dorvex_packages_missing})")
  endif()
  set(dorvex_zip_name ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  add_custom_target(windows_zip
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/windows_zip.sh
            ${PROJECT_BINARY_DIR} ${dorvex_zip_name}
            ${PROJECT_SOURCE_DIR}/debian/changelog ${CMAKE_CXX_COMPILER}
    COMMENT "Making ${dorvex_zip_name}.zip"
    VERBATIM)
  add_dependencies(windows_zip dorvex rux tiq dorvex_doc_html)
endif()
