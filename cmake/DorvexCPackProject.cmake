# Read by CPack each time it makes a package: the Debian package, the
# Windows archive or the source tarball. It gives each the time stamp of the
# sources, so that every file in them carries that time rather than the time
# of the build, and it fills the source tarball's folder. The modes, owners
# and order of what they hold are set when they are made again
# (DorvexCPackPostBuild.cmake).

# The time stamp, in seconds since 1970 as the reproducible-builds
# convention has it: SOURCE_DATE_EPOCH as the environment sets it, else the
# time of the last commit of the source tree's own repository, else the one
# that a source release carries in its file SOURCE_DATE_EPOCH.
function(dorvex_source_date_epoch result_var)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(source "SOURCE_DATE_EPOCH in the environment")
  if(epoch STREQUAL "" AND CPACK_DORVEX_GIT)
    # A source tarball unpacked inside some other repository must not take
    # that repository's commit: only a tree that is itself the work tree
    # counts.
    execute_process(
      COMMAND ${CPACK_DORVEX_GIT} rev-parse --show-toplevel
      WORKING_DIRECTORY ${CPACK_DORVEX_SOURCE_DIR}
      OUTPUT_VARIABLE top RESULT_VARIABLE status
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH "${CPACK_DORVEX_SOURCE_DIR}" source_dir)
    if(status EQUAL 0 AND NOT top STREQUAL "")
      file(REAL_PATH "${top}" top)
    endif()
    if(status EQUAL 0 AND top STREQUAL source_dir)
      execute_process(
        COMMAND ${CPACK_DORVEX_GIT} log -1 --format=%ct
        WORKING_DIRECTORY ${CPACK_DORVEX_SOURCE_DIR}
        OUTPUT_VARIABLE epoch RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "git log in ${CPACK_DORVEX_SOURCE_DIR} "
                "failed: ${status}")
      endif()
      set(source "the last commit")
      set(DORVEX_FROM_GIT TRUE PARENT_SCOPE)
    endif()
  endif()
  if(epoch STREQUAL "" AND
     EXISTS ${CPACK_DORVEX_SOURCE_DIR}/SOURCE_DATE_EPOCH)
    file(STRINGS ${CPACK_DORVEX_SOURCE_DIR}/SOURCE_DATE_EPOCH epoch
         LIMIT_COUNT 1)
    set(source "${CPACK_DORVEX_SOURCE_DIR}/SOURCE_DATE_EPOCH")
  endif()
  if(epoch STREQUAL "")
    message(WARNING "the sources are neither a git work tree nor a source "
            "release, and SOURCE_DATE_EPOCH is not set: the package carries "
            "the time it is made, so a second build will differ")
  elseif(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "time stamp '${epoch}' from ${source} is not a "
            "number of seconds")
  else()
    message(STATUS "SOURCE_DATE_EPOCH ${epoch}, from ${source}")
  endif()
  set(${result_var} "${epoch}" PARENT_SCOPE)
endfunction()

# Without dpkg-shlibdeps CPack would make a package with no Depends at all,
# which installs where the libraries the program needs are missing.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  # A file that may not be run is not the program, as CPack finds it.
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)
  find_program(DORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  cmake_policy(POP)
  if(NOT DORVEX_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is not installed (Debian: apt-get "
            "install dpkg-dev): without it the package's Depends cannot be "
            "computed, and no package is made")
  endif()
endif()

set(DORVEX_FROM_GIT FALSE)
dorvex_source_date_epoch(dorvex_epoch)
# CPack's archive writers read it from the environment.
if(NOT dorvex_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${dorvex_epoch})
endif()

# Only the source tarball installs folders; the Debian package installs the
# build.
if(CPACK_INSTALLED_DIRECTORIES)
  # The tarball's folder holds the source tree itself, not a tree under
  # the package's install prefix.
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  list(GET CPACK_INSTALLED_DIRECTORIES 0 stage)
  file(REMOVE_RECURSE ${stage} ${stage}.tar)
  file(MAKE_DIRECTORY ${stage})
  if(DORVEX_FROM_GIT)
    # The committed files, so nothing that happens to lie in the work tree
    # gets in; what is not committed is not released.
    execute_process(
      COMMAND ${CPACK_DORVEX_GIT} status --porcelain --
              ${CPACK_DORVEX_SOURCE_RELEASE_PATHS}
      WORKING_DIRECTORY ${CPACK_DORVEX_SOURCE_DIR}
      OUTPUT_VARIABLE changes)
    if(NOT changes STREQUAL "")
      message(WARNING "the source release holds the last commit; these "
              "changes are not in it:\n${changes}")
    endif()
    execute_process(
      COMMAND ${CPACK_DORVEX_GIT} archive --format=tar -o ${stage}.tar HEAD
              -- ${CPACK_DORVEX_SOURCE_RELEASE_PATHS}
      WORKING_DIRECTORY ${CPACK_DORVEX_SOURCE_DIR}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "git archive in ${CPACK_DORVEX_SOURCE_DIR} "
              "failed: ${status}")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${stage}.tar DESTINATION ${stage})
    file(REMOVE ${stage}.tar)
  else()
    # A source release repackaged: it holds only these paths already.
    foreach(path IN LISTS CPACK_DORVEX_SOURCE_RELEASE_PATHS)
      file(COPY ${CPACK_DORVEX_SOURCE_DIR}/${path} DESTINATION ${stage})
    endforeach()
  endif()
  # An unpacked tarball is not a work tree: its builds take their time stamp
  # from here, so that they give the same package as the commit's.
  if(NOT dorvex_epoch STREQUAL "")
    file(WRITE ${stage}/SOURCE_DATE_EPOCH "${dorvex_epoch}\n")
  endif()
endif()
