# VELMIRA_SANITIZE=address,undefined or thread turns on the sanitizers for every target.
if(VELMIRA_SANITIZE)
  add_compile_options(-fsanitize=${VELMIRA_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VELMIRA_SANITIZE})
endif()
