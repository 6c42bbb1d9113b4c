# `make dist` installs each target's tree into dist/<target>/.
include(GNUInstallDirs)
install(TARGETS nox
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib)
install(FILES ${NOX_PUBLIC_HEADERS} DESTINATION include)
if(WIN32)
  install(FILES ${NOX_MINGW_RUNTIME_PATHS} DESTINATION bin)
endif()
# The public headers include "platform/nox_api.h"; the installed tree keeps
# that path so that it builds on its own.
install(FILES ${CMAKE_SOURCE_DIR}/platform/nox_api.h DESTINATION include/platform)
