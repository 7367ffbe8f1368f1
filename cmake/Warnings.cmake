# VELMIRA_WERROR turns every warning into an error (on in the CI builds).
option(VELMIRA_WERROR "Treat compiler warnings as errors" OFF)

function(velmira_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
  if(VELMIRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
