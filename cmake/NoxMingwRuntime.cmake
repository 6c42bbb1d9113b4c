# Stage the mingw runtime DLLs beside nox.dll and the programs in bin/.
set(NOX_MINGW_RUNTIME_DLLS libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
set(NOX_MINGW_RUNTIME_PATHS)
foreach(dll ${NOX_MINGW_RUNTIME_DLLS})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "mingw runtime ${dll} not found (got '${found}')")
  endif()
  list(APPEND NOX_MINGW_RUNTIME_PATHS ${found})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(COPY ${NOX_MINGW_RUNTIME_PATHS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
