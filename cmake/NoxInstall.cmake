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
