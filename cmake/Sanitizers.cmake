# VELMIRA_SANITIZE=address,undefined or thread turns on the sanitizers for every target.
# Undefined behaviour stops the program (so the test fails) instead of printing and going on.
if(VELMIRA_SANITIZE)
  add_compile_options(-fsanitize=${VELMIRA_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VELMIRA_SANITIZE})
  if(VELMIRA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
    add_link_options(-fno-sanitize-recover=undefined)
  endif()
  # GCC's may-be-uninitialised analysis misreads the instrumented code (it flags
  # std::regex and std::function internals); the normal build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
