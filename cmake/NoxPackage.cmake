# CPack: `make package` packs each release tree's install rules, the Windows
# tree as nox-<version>-win32.zip and the POSIX tree as the Debian packages
# libnox1, libnox-dev and nox-logserver (cmake/NoxDebian.cmake).
set(CPACK_PACKAGE_NAME nox)
set(CPACK_PACKAGE_VENDOR "the nox developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# The example program is staged by `make dist` but packed only as sources.
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
list(REMOVE_ITEM CPACK_COMPONENTS_ALL example)

if(WIN32)
  # Every component in one zip.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "HTTP fetch and charset output stream for the CGI programs of a web console")
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGE_FILE_NAME nox-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  # The zip unpacks into nox-<version>-win32/.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(cmake/NoxDebian.cmake)
endif()

include(CPack)
