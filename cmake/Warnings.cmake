# Our own targets build warning-free with -Wall -Wextra.
function(nm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
