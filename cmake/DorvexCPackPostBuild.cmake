# Run by CPack after it has made the packages, to make each one's bytes
# depend on the sources alone, not on the umask, the user or the file system
# of whoever builds it.
#
# A Debian package is made again by dpkg-deb from CPack's: dpkg-deb sorts
# the members, owns them by root, clamps their times to SOURCE_DATE_EPOCH and
# gives the ar members dpkg's own modes. CPack's Installed-Size adds up the
# sizes the file system gives the folders; it is computed again here as
# dpkg-gencontrol does.
#
# A zip archive is made again by zip from CPack's, its entries sorted, every
# time the time stamp in UTC, and no owner or extra time fields; a tarball
# by tar, sorted by name, owned by 0/0, every time the time stamp.

set(dorvex_epoch "$ENV{SOURCE_DATE_EPOCH}")

# Unpacks archive into the empty folder tree, as CPack made it.
function(dorvex_unpack archive tree)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive}
    WORKING_DIRECTORY ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "unpacking ${archive} failed: ${status}")
  endif()
endfunction()

# Sets the folders of tree to 0755 and its files to 0755 or 0644 by their
# owner's execute bit, which survives any umask that an unpacking gave them.
function(dorvex_fixed_modes tree)
  execute_process(COMMAND chmod -R u+w,go=u-w ${tree}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "chmod of ${tree} failed: ${status}")
  endif()
endfunction()

# Sets out_var to the Installed-Size of tree in KiB by dpkg's rule: the size
# of each file or symbolic link, in whole KiB rounded up, and one KiB for each
# folder, the top one included.
function(dorvex_installed_size out_var tree)
  set(total 1)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
  foreach(entry IN LISTS entries)
    set(path ${tree}/${entry})
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    elseif(IS_SYMLINK ${path})
      file(READ_SYMLINK ${path} target)
      string(LENGTH "${target}" size)
    elseif(IS_DIRECTORY ${path})
      set(size 1024)
    else()
      file(SIZE ${path} size)
    endif()
    math(EXPR total "${total} + (${size} + 1023) / 1024")
  endforeach()
  set(${out_var} ${total} PARENT_SCOPE)
endfunction()

function(dorvex_remake_deb package)
  find_program(dpkg_deb NAMES dpkg-deb)
  if(NOT dpkg_deb)
    message(FATAL_ERROR "dpkg-deb is needed to make ${package} (dpkg)")
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${package} ${tree}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed: ${status}")
  endif()
  dorvex_fixed_modes(${tree})
  dorvex_installed_size(size ${tree})
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n"
         control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(
    COMMAND ${dpkg_deb} --root-owner-group -Zgzip -z9 --build ${tree}
            ${package}
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${package} failed: ${status}")
  endif()
  file(REMOVE_RECURSE ${tree})
endfunction()

function(dorvex_remake_zip archive)
  find_program(zip NAMES zip)
  if(NOT zip)
    message(FATAL_ERROR "zip is needed to make ${archive} (zip)")
  endif()
  set(tree ${archive}.tree)
  dorvex_unpack(${archive} ${tree})
  dorvex_fixed_modes(${tree})
  if(NOT dorvex_epoch STREQUAL "")
    execute_process(
      COMMAND find . -exec touch -h -d @${dorvex_epoch} {} +
      WORKING_DIRECTORY ${tree} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "setting the times of ${tree} failed: ${status}")
    endif()
  endif()
  # The names in byte order, each folder before what it holds.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
  list(SORT entries)
  string(REPLACE ";" "\n" list "${entries}\n")
  file(WRITE ${archive}.list "${list}")
  file(REMOVE ${archive})
  # A zip entry's time is local time: UTC, so it is the same everywhere.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
            ${zip} -X -9 -q ${archive} -@
    INPUT_FILE ${archive}.list WORKING_DIRECTORY ${tree}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zip ${archive} failed: ${status}")
  endif()
  file(REMOVE_RECURSE ${tree} ${archive}.list)
endfunction()

function(dorvex_remake_tarball archive)
  set(tree ${archive}.tree)
  dorvex_unpack(${archive} ${tree})
  dorvex_fixed_modes(${tree})
  set(time "")
  if(NOT dorvex_epoch STREQUAL "")
    set(time --mtime=@${dorvex_epoch})
  endif()
  # The members are what the release's one folder holds, named under it, as
  # CPack names them; the folder itself has no member of its own.
  file(GLOB members RELATIVE ${tree} ${tree}/*/*)
  list(SORT members)
  execute_process(
    COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner ${time}
            --format=gnu -cf - -C ${tree} -- ${members}
    COMMAND gzip -9n
    OUTPUT_FILE ${archive} RESULTS_VARIABLE statuses)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "tar of ${archive} failed: ${statuses}")
  endif()
  file(REMOVE_RECURSE ${tree})
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    dorvex_remake_deb(${package})
  elseif(package MATCHES "\\.zip$")
    dorvex_remake_zip(${package})
  elseif(package MATCHES "\\.tar\\.gz$")
    dorvex_remake_tarball(${package})
  endif()
endforeach()
