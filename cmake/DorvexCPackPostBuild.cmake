# Run by CPack after it has made the packages. A Debian package is an ar
# archive of three members, and CPack gives each member the mode of the
# file it wrote, which follows the umask of whoever builds it. dpkg ignores
# that mode; the mode is set here to 0644, as dpkg-deb writes it, so that
# the package's bytes do not depend on the umask.

set(dorvex_member_mode "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} package_size)
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  set(mode_file ${package}.member_mode)
  file(WRITE ${mode_file} "${dorvex_member_mode}")
  # Each member: a 60-byte header (name 16, time 12, owner 6, group 6,
  # mode 8, size 10, magic 2), then its bytes, padded to an even length.
  set(offset 8)
  while(offset LESS package_size)
    file(READ ${package} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: bad member header at ${offset}")
    endif()
    if(NOT mode STREQUAL dorvex_member_mode)
      math(EXPR mode_offset "${offset} + 40")
      # dd rewrites the eight bytes in place and nothing else.
      execute_process(
        COMMAND dd if=${mode_file} of=${package} bs=1 seek=${mode_offset}
                conv=notrunc status=none
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${package}: could not set a member's mode")
      endif()
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
  file(REMOVE ${mode_file})
endforeach()
