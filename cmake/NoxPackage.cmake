# CPack: `make package` packs each release tree's install rules, the Windows
# tree as nox-<version>-win32.zip and the POSIX tree as a .deb. The example
# program fetchpage is staged by `make dist` but packed only as sources in
# the documentation.
set(CPACK_PACKAGE_NAME nox)
set(CPACK_PACKAGE_VENDOR "the nox developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "HTTP fetch and charset output stream for the CGI programs of a web console")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# Every component but the example program, packed as one package.
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
list(REMOVE_ITEM CPACK_COMPONENTS_ALL example)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGE_FILE_NAME nox-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  # The zip unpacks into nox-<version>-win32/.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME nox)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NOX_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack puts the summary in front as the synopsis.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "libnox.so.1 offers nox::httpAccess, one HTTP GET carried out by the sibling
library webfetch.dll, and OutputStreamConverter, which writes page text in
eight charsets. The package also holds the headers, the CMake package,
nox.pc, webfetch.dll, the log server with its systemd unit and the
documentation.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own shlibs file, an ldconfig trigger and the conffiles (the logrotate
  # snippet); our postinst (which also makes the log server's user) and
  # postrm keep CPack from adding its own, which call ldconfig directly.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/shlibs.in ${CMAKE_BINARY_DIR}/generated/shlibs @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/generated/shlibs ${PROJECT_SOURCE_DIR}/packaging/triggers
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm
    ${PROJECT_SOURCE_DIR}/packaging/conffiles)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
