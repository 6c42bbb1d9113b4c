# Warnings are errors for every target of ours; third-party code (GoogleTest)
# is built with its own flags.
function(nox_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Wcast-qual
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
endfunction()

if(WIN32)
  # The DLL and the programs that load it share one C++ runtime, so that a
  # std::bad_alloc thrown inside nox.dll reaches the caller's catch: the mingw
  # runtime is linked as DLLs, never statically.
  add_link_options(-shared-libgcc)
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
endif()
