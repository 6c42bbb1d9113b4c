# What the POSIX tree installs for the machine beside the SDK: the log
# server's unit, user, logrotate snippet and defaults, the install folder
# that the fetch reads, and each Debian package's copyright and changelog.
#
# Files for /etc and /var go there when the tree is installed under /usr (the
# packages); a tree installed elsewhere gets them in its own etc/ and var/.
# The systemd files go where Debian's systemd reads a package's files,
# whatever the libdir.

# nox_install_system_file(SOURCE DESTINATION NAME COMPONENT): SOURCE as
# <etc or var>/DESTINATION/NAME; DESTINATION starts with etc/ or var/.
function(nox_install_system_file source destination name component)
  install(CODE "
    set(nox_root \${CMAKE_INSTALL_PREFIX}/)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(nox_root /)
    endif()
    file(INSTALL ${source} DESTINATION \${nox_root}${destination} RENAME ${name})"
    COMPONENT ${component})
endfunction()

# The log server (nox-logserver).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/nox-logserver.service
  DESTINATION lib/systemd/system COMPONENT logserver)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/nox-logserver.sysusers
  DESTINATION lib/sysusers.d RENAME nox-logserver.conf COMPONENT logserver)
nox_install_system_file(${PROJECT_SOURCE_DIR}/packaging/nox-logserver.logrotate
  etc/logrotate.d nox-logserver logserver)
nox_install_system_file(${PROJECT_SOURCE_DIR}/packaging/nox-logserver.default
  etc/default nox-logserver logserver)
# The manual page: logserver/logserver.8, compressed as Debian keeps them.
set(NOX_LOGSERVER_MANUAL ${PROJECT_SOURCE_DIR}/logserver/logserver.8)
if(EXISTS ${NOX_LOGSERVER_MANUAL})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NOX_LOGSERVER_MANUAL})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/man)
  execute_process(COMMAND gzip -9nc ${NOX_LOGSERVER_MANUAL}
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/generated/man/logserver.8.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/man/logserver.8.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT logserver)
endif()

# The install folder (libnox1): Local_Path in the registry file, the link to
# webfetch.dll that the fetch loads, and Temp/ (its group comes from the
# package's postinst).
# A tree installed elsewhere names its own var/lib/nox/.
install(CODE "
  set(nox_root \${CMAKE_INSTALL_PREFIX}/)
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(nox_root /)
  endif()
  file(READ ${PROJECT_SOURCE_DIR}/packaging/registry.reg nox_registry)
  string(REPLACE /var/lib/nox/ \${nox_root}var/lib/nox/ nox_registry \"\${nox_registry}\")
  file(WRITE ${CMAKE_BINARY_DIR}/generated/install/registry.reg \"\${nox_registry}\")
  file(INSTALL ${CMAKE_BINARY_DIR}/generated/install/registry.reg DESTINATION \${nox_root}etc/nox)
  set(nox_folder \$ENV{DESTDIR}\${nox_root}var/lib/nox)
  file(MAKE_DIRECTORY \${nox_folder}/Web/service \${nox_folder}/Temp)
  file(CREATE_LINK \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/nox/webfetch.dll
    \${nox_folder}/Web/service/webfetch.dll SYMBOLIC)" COMPONENT runtime)

# Who answers for the packages, in their control files and changelog: the
# setting NOX_MAINTAINER, by default the one Debian's tools take
# (DEBFULLNAME and DEBEMAIL), else the git identity of the source tree. With
# none, `make package` stops (CPack wants a maintainer).
if(NOT NOX_MAINTAINER)
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    execute_process(COMMAND git config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND git config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(name AND email)
      set(maintainer "${name} <${email}>")
    endif()
  endif()
  set(NOX_MAINTAINER "${maintainer}" CACHE STRING "The Debian packages' maintainer: Name <address>")
endif()

# Each package's copyright and changelog in its own doc folder.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
execute_process(COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/generated/changelog COMMAND_ERROR_IS_FATAL ANY)
foreach(package libnox1|runtime libnox-dev|dev nox-logserver|logserver)
  string(REPLACE "|" ";" parts "${package}")
  list(GET parts 0 name)
  list(GET parts 1 component)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/generated/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
endforeach()
