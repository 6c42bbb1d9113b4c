# Warnings are errors for every target of ours; third-party code (GoogleTest)
# is built with its own flags.
function(nox_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Wcast-qual
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
endfunction()

if(NOX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NOX_TSAN)
  # -O1 as ThreadSanitizer advises: several times faster than -O0, with
  # reports that still point at the right lines.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  # The runtime defines operator new and delete, as do the test programs
  # that fail allocations on purpose; those programs link with the runtime's
  # (whose definitions come first) and are not run in this build. The other
  # builds still refuse any duplicate of our own.
  add_link_options(-fsanitize=thread LINKER:--allow-multiple-definition)
endif()

if(WIN32)
  # The DLL and the programs that load it share one C++ runtime, so that a
  # std::bad_alloc thrown inside nox.dll reaches the caller's catch: the mingw
  # runtime is linked as DLLs, never statically.
  add_link_options(-shared-libgcc)
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
endif()
