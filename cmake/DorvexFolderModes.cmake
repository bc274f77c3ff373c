# The modes of the folders that an install makes. Included after the install
# layout (DorvexPackaging.cmake) and before any install rule.
#
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS gives the folders an install
# creates 0755, but mkdir's mode is masked by the umask of whoever installs:
# under 077 the program could not load its libraries for any other user. So
# the folders that the install rules put files in that are not there yet,
# up to the first one that is, are noted before the first file goes in, and
# set to 0755 after the last, by a rule made once the top folder's own rules
# and those of its subfolders are all made; a folder that was there keeps
# its mode.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

# The folders that hold the layout's files, relative to the prefix.
set(dorvex_folders "")
foreach(file IN LISTS dorvex_files)
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND dorvex_folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES dorvex_folders)
install(CODE "set(dorvex_install_folders \"${dorvex_folders}\")")
install(CODE [[
  set(dorvex_new_folders "")
  foreach(folder IN LISTS dorvex_install_folders)
    set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
    while(NOT EXISTS "${folder}")
      list(APPEND dorvex_new_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES dorvex_new_folders)
]])

function(dorvex_open_new_folders)
  install(CODE [[
    foreach(folder IN LISTS dorvex_new_folders)
      file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
  ]])
endfunction()
cmake_language(DEFER CALL dorvex_open_new_folders)
