# The Debian package, built by CPack from the install rules: the program,
# its two private libraries, the manual page, the copyright file and the
# changelog. Its dependencies are computed by dpkg-shlibdeps from the
# binaries, not written here. A Windows build makes the Windows archive
# instead, dorvex-<version>-win64.zip: one folder holding what the install
# rules put in the prefix (cmake --workflow --preset windows-release).

set(DORVEX_PACKAGE_CONTACT
    "dorvex maintainers <maintainers@users.noreply.c-seed-b4fedc5a.example>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The dorvex developers")
set(CPACK_PACKAGE_CONTACT ${DORVEX_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "list a link object's transceivers as an entry-list menu")
# Debian shows the long description as it stands, so it is wrapped here.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "dorvex.tq.x is a utility of the network-modelling environment. Given the\n"
  "object description file of one link object of a network model and the\n"
  "link's kind (duplex link, simplex link or bus tap), it finds the\n"
  "transceivers that the link's transmitter and receiver attributes name and\n"
  "writes them as the selection menu dorvex.ets in the current directory:\n"
  "one entry per connection, labelled with the node, the interface and the\n"
  "port.\n"
  "\n"
  "The program comes with its two private libraries, the support library\n"
  "librux and the model-access library libtiq, and the manual page\n"
  "dorvex.tq.x(1).")
set(CPACK_STRIP_FILES ON)

# The install rules' folders are relative, so CPack can put the tree under
# /usr; GNUInstallDirs gives the multiarch library folder when the build is
# configured for that prefix, as the release preset is.
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds librux and libtiq in the package being built by
# following the program's $ORIGIN run path through CPack's staging tree.
# Should that fail, it looks in the build tree's library folder, which holds
# the same libraries under the same names, rather than stopping.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

include(${CMAKE_CURRENT_LIST_DIR}/DorvexRelease.cmake)
include(CPack)

# What the install rules put where, relative to the prefix, and the prefix
# the build was configured for, one "key value" a line, for the checks that
# install the tree or unpack the package and compare it file by file
# (tests/install/, tests/release/). A Windows program has its DLLs beside
# it; elsewhere the libraries go with their versioned names into the
# private folder, with the lintian overrides for the package.
set(dorvex_files ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:dorvex>)
if(WIN32)
  list(APPEND dorvex_files ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:rux>
       ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tiq>)
else()
  foreach(library rux tiq)
    list(APPEND dorvex_files
         ${DORVEX_PRIVATE_LIBDIR}/$<TARGET_FILE_NAME:${library}>
         ${DORVEX_PRIVATE_LIBDIR}/$<TARGET_SONAME_FILE_NAME:${library}>)
  endforeach()
  list(APPEND dorvex_files ${CMAKE_INSTALL_DATADIR}/lintian/overrides/dorvex)
endif()
if(WIN32)
  list(APPEND dorvex_files
       ${CMAKE_INSTALL_DOCDIR}/dorvex.tq.x.html
       ${CMAKE_INSTALL_DOCDIR}/changelog.txt
       ${CMAKE_INSTALL_DOCDIR}/copyright.txt
       ${CMAKE_INSTALL_DOCDIR}/README.txt)
else()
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
# The folders that hold them, for the install's own folder modes
# (CMakeLists.txt).
set(dorvex_folders "")
foreach(file IN LISTS dorvex_files)
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND dorvex_folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES dorvex_folders)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/dorvex_install_folders.cmake
     CONTENT "set(dorvex_install_folders \"${dorvex_folders}\")\n")
set(dorvex_program ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:dorvex>)
string(REGEX REPLACE "^(\\./)+" "" dorvex_program "${dorvex_program}")
list(JOIN dorvex_files "\nfile " dorvex_file_lines)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/dorvex_install_layout.txt
     CONTENT "prefix ${CMAKE_INSTALL_PREFIX}
program ${dorvex_program}
file ${dorvex_file_lines}\n")
