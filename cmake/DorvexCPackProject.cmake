# Read by CPack each time it makes a package: the Debian package, the
# Windows archive or the source tarball. It gives each the time stamp of the
# sources, so that every file in them carries that time rather than the time
# of the build, and it fills the source tarball's folder. The modes, owners
# and order of what they hold are set when they are made again
# (DorvexCPackPostBuild.cmake).

# dorvex_need_tool(<tool> <Debian package> <why>...): stops, naming the
# package to install, where a tool that making this package needs is not
# installed. A file that may not be run is not the program, as CPack finds
# it.
function(dorvex_need_tool tool package)
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)
  find_program(found ${tool} NO_CACHE)
  cmake_policy(POP)
  if(NOT found)
    message(FATAL_ERROR "${tool} is not installed (Debian: apt-get install "
            "${package}): " ${ARGN})
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  # Without dpkg-shlibdeps CPack would make a package with no Depends at
  # all, which installs where the libraries the program needs are missing.
  if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    dorvex_need_tool(dpkg-shlibdeps dpkg-dev "without it the package's "
                     "Depends cannot be computed, and no package is made")
    dorvex_need_tool(file file "the package's dependencies are computed "
                     "from the files it tells to be programs and libraries")
  endif()
  dorvex_need_tool(dpkg-deb dpkg "it makes the package with root as the "
                   "owner and the sources' time stamp")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  dorvex_need_tool(zip zip "it makes the archive with fixed modes and the "
                   "sources' time stamp")
endif()

# Whether the sources are themselves a git work tree, whose last commit
# gives the time stamp and the source release. A source tarball unpacked
# inside some other repository must not take that repository's commit:
# only a tree that is itself the work tree counts.
set(DORVEX_FROM_GIT FALSE)
if(CPACK_DORVEX_GIT)
  execute_process(
    COMMAND ${CPACK_DORVEX_GIT} rev-parse --show-toplevel
    WORKING_DIRECTORY ${CPACK_DORVEX_SOURCE_DIR}
    OUTPUT_VARIABLE top ERROR_VARIABLE error RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${CPACK_DORVEX_SOURCE_DIR}" source_dir)
  if(status EQUAL 0 AND NOT top STREQUAL "")
    file(REAL_PATH "${top}" top)
  endif()
  if(status EQUAL 0 AND top STREQUAL source_dir)
    set(DORVEX_FROM_GIT TRUE)
  elseif(NOT status EQUAL 0 AND EXISTS ${CPACK_DORVEX_SOURCE_DIR}/.git)
    # Where git could not be run at all, status holds the reason.
    if(error STREQUAL "")
      set(error "${status}")
    endif()
    message(FATAL_ERROR "${CPACK_DORVEX_GIT} cannot read the work tree "
            "${CPACK_DORVEX_SOURCE_DIR}, from whose last commit the packages "
            "take their time stamp: ${error}")
  endif()
elseif(EXISTS ${CPACK_DORVEX_SOURCE_DIR}/.git)
  message(FATAL_ERROR "the sources are a git work tree, but git is not "
          "installed (Debian: apt-get install git): the packages take their "
          "time stamp, and the source release its files, from the last "
          "commit")
endif()

# The time stamp, in seconds since 1970 as the reproducible-builds
# convention has it: SOURCE_DATE_EPOCH as the environment sets it, else the
# time of the last commit of the source tree's own repository, else the one
# that a source release carries in its file SOURCE_DATE_EPOCH.
function(dorvex_source_date_epoch result_var)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(source "SOURCE_DATE_EPOCH in the environment")
  if(epoch STREQUAL "" AND DORVEX_FROM_GIT)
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
