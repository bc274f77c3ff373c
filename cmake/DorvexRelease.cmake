# What makes a release repeatable: the Debian package, the Windows archive
# and the source tarball take their time stamp from the sources, not from
# the clock, and the tarball holds the committed files that a build and its
# tests need.
# Included by DorvexPackaging.cmake before CPack; the choices that can only
# be made when a package is made are in DorvexCPackProject.cmake, which CPack
# reads then.

# The modes asked for the folders that an install or CPack creates. The
# umask still masks them; the install rules set them again once the files
# are in (CMakeLists.txt), and the packages are made again with fixed modes
# (DorvexCPackPostBuild.cmake).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

# The source release, cmake --build <build> --target package_source:
# dorvex-<version>.tar.gz, one folder of that name holding these paths of
# the source tree as the last commit has them. Nothing else goes in: no
# repository metadata, no build output, none of the tools of the
# repository's own upkeep (.ci, bench, the format and lint settings).
set(DORVEX_SOURCE_RELEASE_PATHS
    CMakeLists.txt CMakePresets.json README.md
    cmake doc examples fuzz model_access port_info support tests)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
# DorvexCPackProject.cmake fills this folder when the tarball is made.
set(CPACK_SOURCE_INSTALLED_DIRECTORIES
    "${PROJECT_BINARY_DIR}/source_release;/")
set(CPACK_SOURCE_IGNORE_FILES "")

find_package(Git QUIET)
set(CPACK_DORVEX_GIT "${GIT_EXECUTABLE}")
set(CPACK_DORVEX_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_DORVEX_SOURCE_RELEASE_PATHS ${DORVEX_SOURCE_RELEASE_PATHS})
set(CPACK_PROJECT_CONFIG_FILE
    ${CMAKE_CURRENT_LIST_DIR}/DorvexCPackProject.cmake)
set(CPACK_POST_BUILD_SCRIPTS
    ${CMAKE_CURRENT_LIST_DIR}/DorvexCPackPostBuild.cmake)

# What the release check (tests/release/release_check.sh) needs to know of
# this build, one "key value" a line.
list(JOIN DORVEX_SOURCE_RELEASE_PATHS "\nsource_release_path "
     dorvex_release_path_lines)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/dorvex_release.txt CONTENT
"source_release_name ${CPACK_SOURCE_PACKAGE_FILE_NAME}
source_release_path ${dorvex_release_path_lines}
")
