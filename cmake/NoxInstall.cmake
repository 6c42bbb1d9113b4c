# The installed tree (`make dist` stages one per target; CPack packs the
# same rules):
#
#   bin/                  nox.dll and the mingw runtime DLLs (Windows),
#                         webfetch.dll, logserver, fetchpage
#   lib/                  libnox.so.1 with its links, or libnox.dll.a and
#                         nox.lib (the import library for MSVC's linker)
#   lib/cmake/nox/        the CMake package: nox::nox
#   lib/pkgconfig/nox.pc  (POSIX)
#   include/nox/          the public headers
#   share/nox/cmake/      the mingw toolchain file (Windows)
#   share/doc/nox/        README, CHANGELOG, LICENSE, the quick start, the API
#                         reference and the examples (python/: the binding
#                         of nox.h)
include(CMakePackageConfigHelpers)

set(NOX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nox)
# Who answers for the packages (the .deb and its changelog).
set(NOX_MAINTAINER "nox developers <nox@nox.example>")

# Every shipped binary carries the version.
nox_version_resource(nox "nox: HTTP fetch and charset output stream for CGI programs")
foreach(shipped "webfetch|HTTP client library for nox" "logserver|nox log server"
                "fetchpage|nox example CGI program")
  string(REPLACE "|" ";" parts "${shipped}")
  list(GET parts 0 target)
  list(GET parts 1 description)
  if(TARGET ${target})
    nox_version_resource(${target} "${description}")
  endif()
endforeach()

if(WIN32)
  # Callers of nox.dll share its C++ runtime (see NoxWarnings.cmake), so the
  # imported target asks for the shared libgcc too.
  target_link_options(nox INTERFACE -shared-libgcc)
else()
  # Installed programs find libnox.so.1 in the tree they are installed in.
  foreach(program logserver fetchpage)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
  endforeach()
endif()

install(TARGETS nox EXPORT noxTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${NOX_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nox)
install(EXPORT noxTargets NAMESPACE nox:: DESTINATION ${NOX_CMAKE_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/noxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/generated/noxConfig.cmake INSTALL_DESTINATION ${NOX_CMAKE_PACKAGE_DIR})
# 1.x serves any 1.y request; the 32-bit Windows tree refuses a 64-bit build.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/noxConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/noxConfig.cmake
  ${CMAKE_BINARY_DIR}/generated/noxConfigVersion.cmake DESTINATION ${NOX_CMAKE_PACKAGE_DIR})

if(WIN32)
  install(FILES ${NOX_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${NOX_MINGW_RUNTIME_PATHS} DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripping install (CPack's) takes the debug sections out of the
  # runtime DLLs too: libstdc++-6.dll shrinks from about 21 MB to 4 MB.
  foreach(dll ${NOX_MINGW_RUNTIME_DLLS})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${dll}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
    DESTINATION ${CMAKE_INSTALL_DATADIR}/nox/cmake)
else()
  # The .pc file finds its tree from its own place, so a staged tree works
  # wherever it is copied.
  file(RELATIVE_PATH NOX_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" NOX_PC_PREFIX_FROM_PCDIR "${NOX_PC_PREFIX_FROM_PCDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nox.pc.in ${CMAKE_BINARY_DIR}/generated/nox.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/nox.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The documentation: what a CGI developer reads, the API reference
# (cmake/NoxDocs.cmake), and two
# examples that build against the installed tree (docs/examples/hello, and
# fetchpage's own sources with a CMake file for the installed tree).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/cgi-quickstart.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/hello
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The Python binding of nox.h, with its test.
install(FILES ${PROJECT_SOURCE_DIR}/examples/python/nox.py
  ${PROJECT_SOURCE_DIR}/examples/python/test_nox.py ${PROJECT_SOURCE_DIR}/examples/python/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/python)
file(GLOB NOX_FETCHPAGE_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/examples/*.cpp ${PROJECT_SOURCE_DIR}/examples/*.h)
install(FILES ${NOX_FETCHPAGE_SOURCES} ${PROJECT_SOURCE_DIR}/docs/examples/fetchpage/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/fetchpage)
if(NOT WIN32)
  # The systemd unit, and what a Debian package carries in its doc folder.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/nox-logserver.service
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/systemd/system)
  # Its user, and its logrotate snippet: in /etc when installed under /usr
  # (the .deb), in the tree's own etc/ otherwise.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/nox-logserver.sysusers
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/sysusers.d RENAME nox-logserver.conf)
  install(CODE "
    set(nox_etc \${CMAKE_INSTALL_PREFIX}/etc)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(nox_etc /etc)
    endif()
    file(INSTALL ${PROJECT_SOURCE_DIR}/packaging/nox-logserver.logrotate
      DESTINATION \${nox_etc}/logrotate.d RENAME nox-logserver)")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
    ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
  execute_process(COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/generated/changelog COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/generated/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME nox)
endif()
