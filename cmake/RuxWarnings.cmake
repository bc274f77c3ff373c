# The warning set of the project's own targets.
function(rux_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wformat=2 -Wundef -Wwrite-strings
    -Wmissing-declarations)
endfunction()
