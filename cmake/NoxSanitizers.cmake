# The sanitizer builds (presets posix-asan and posix-tsan): the flags for
# every target of the tree, GoogleTest included, so that all code of a test
# program is instrumented. Which tests run under each sanitizer is decided by
# CTest labels (cmake/NoxTesting.cmake), not here.
if(NOX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NOX_TSAN)
  # -O1 as ThreadSanitizer advises: several times faster than -O0, with
  # reports that still point at the right lines.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  # The runtime defines operator new and delete: the programs that replace
  # them (label replaces_new) are not built here.
  add_link_options(-fsanitize=thread)
endif()
