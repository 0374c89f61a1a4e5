# Our own targets build warning-free with -Wall -Wextra; the dev and CI builds turn warnings into errors.
option(NM_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
function(nm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${NM_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
