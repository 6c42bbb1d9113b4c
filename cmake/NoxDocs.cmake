# The API reference, made by Doxygen from the public headers into
# docs/api/html/ of the build tree and installed as share/doc/nox/api/. The
# headers are read from a copy laid out as the installed include/nox/, so
# that the reference shows the folder a user sees. A warning fails the build
# (and the test sdk_api_reference).
#
# Doxygen is needed only where the reference is built: NOX_DOCS (the release
# trees of make dist and make package) and the docs test, which is skipped
# with its reason in a build that finds no Doxygen.
find_program(NOX_DOXYGEN doxygen)
if(NOX_DOCS AND NOT NOX_DOXYGEN)
  message(FATAL_ERROR "doxygen makes the API reference; scripts/install-deps installs it")
endif()

set(NOX_DOXYGEN_SOURCES ${NOX_PUBLIC_HEADERS} ${PROJECT_SOURCE_DIR}/docs/nox_api.dox)
set(NOX_DOXYGEN_INPUT ${CMAKE_BINARY_DIR}/docs/input/nox)
set(NOX_DOXYFILE ${CMAKE_BINARY_DIR}/docs/Doxyfile)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${NOX_DOXYFILE} @ONLY)

# The headers' copy, made in every build (the docs test reads it too).
set(NOX_DOXYGEN_STAMP ${CMAKE_BINARY_DIR}/docs/input.stamp)
add_custom_command(OUTPUT ${NOX_DOXYGEN_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${NOX_DOXYGEN_INPUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NOX_DOXYGEN_INPUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${NOX_DOXYGEN_SOURCES} ${NOX_DOXYGEN_INPUT}
  COMMAND ${CMAKE_COMMAND} -E touch ${NOX_DOXYGEN_STAMP}
  DEPENDS ${NOX_DOXYGEN_SOURCES}
  COMMENT "API reference: the public headers as installed")
add_custom_target(nox_api_headers ALL DEPENDS ${NOX_DOXYGEN_STAMP})

if(NOT NOX_DOCS)
  return()
endif()
set(NOX_API_REFERENCE ${CMAKE_BINARY_DIR}/docs/api)
add_custom_command(OUTPUT ${NOX_API_REFERENCE}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${NOX_API_REFERENCE}
  COMMAND ${CMAKE_COMMAND} -E env NOX_DOXYGEN_OUTPUT=${NOX_API_REFERENCE} ${NOX_DOXYGEN} ${NOX_DOXYFILE}
  DEPENDS ${NOX_DOXYGEN_STAMP} ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
  COMMENT "API reference (Doxygen)")
add_custom_target(nox_api_reference ALL DEPENDS ${NOX_API_REFERENCE}/html/index.html)
install(DIRECTORY ${NOX_API_REFERENCE}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/api)
