# The installed tree (`make dist` stages one per target; CPack packs the
# same rules, each rule's component going into its Debian package, see
# cmake/NoxInstallDirs.cmake):
#
#   bin/                  nox.dll and the mingw runtime DLLs (Windows),
#                         webfetch.dll, logserver, fetchpage
#   <libdir>/             libnox.so.1 with its links (POSIX: lib/<multiarch>),
#                         or libnox.dll.a and nox.lib (the import library for
#                         MSVC's linker); <libdir>/nox/webfetch.dll (POSIX)
#   <libdir>/cmake/nox/   the CMake package: nox::nox
#   <libdir>/pkgconfig/nox.pc  (POSIX)
#   include/nox/          the public headers
#   share/nox/cmake/      the mingw toolchain file (Windows)
#   <docdir>/             README, CHANGELOG, LICENSE, the quick start, the API
#                         reference and the examples (python/: the binding
#                         of nox.h); share/doc/nox on Windows,
#                         share/doc/libnox-dev on POSIX
#
# Installed under /usr (the Debian packages), the POSIX tree also holds the
# machine's install folder: /etc/nox/registry.reg names /var/lib/nox/ as
# Local_Path, whose Web/service/webfetch.dll links to the packaged library
# and whose Temp/ the package gives to the web server's group.
include(CMakePackageConfigHelpers)

set(NOX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nox)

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
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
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
  install(FILES ${NOX_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(FILES ${NOX_MINGW_RUNTIME_PATHS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # A stripping install (CPack's) takes the debug sections out of the
  # runtime DLLs too: libstdc++-6.dll shrinks from about 21 MB to 4 MB.
  foreach(dll ${NOX_MINGW_RUNTIME_DLLS})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${dll}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT runtime)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
    DESTINATION ${CMAKE_INSTALL_DATADIR}/nox/cmake)
else()
  # nox.pc: under /usr (the packages) with the plain prefix, so that
  # pkg-config sees /usr/lib/<multiarch> as the system folder it is and
  # leaves it out; elsewhere it finds its tree from its own place, so that a
  # staged tree works wherever it is copied.
  file(RELATIVE_PATH NOX_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" NOX_PC_PREFIX "\${pcfiledir}/${NOX_PC_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nox.pc.in ${CMAKE_BINARY_DIR}/generated/relocatable/nox.pc @ONLY)
  set(NOX_PC_PREFIX /usr)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/nox.pc.in ${CMAKE_BINARY_DIR}/generated/system/nox.pc @ONLY)
  install(CODE "
    set(nox_pc relocatable)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(nox_pc system)
    endif()
    file(INSTALL ${CMAKE_BINARY_DIR}/generated/\${nox_pc}/nox.pc
      DESTINATION \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig)" COMPONENT dev)
endif()

# The documentation: what a CGI developer reads, the API reference
# (cmake/NoxDocs.cmake), and two
# examples that build against the installed tree (docs/examples/hello, and
# fetchpage's own sources with a CMake file for the installed tree).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/docs/cgi-quickstart.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(WIN32)
  # On POSIX the licence is each package's copyright file.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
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
  include(cmake/NoxInstallSystem.cmake)
endif()
