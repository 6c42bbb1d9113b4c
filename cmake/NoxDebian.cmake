# The Debian packages of the POSIX tree, one per install component
# (cmake/NoxInstallDirs.cmake):
#
#   libnox1        runtime    libnox.so.1, <libdir>/nox/webfetch.dll and the
#                             install folder (/etc/nox/registry.reg,
#                             /var/lib/nox/); its symbols file is
#                             packaging/deb/libnox1/symbols (scripts/update-symbols)
#   libnox-dev     dev        headers, libnox.so, the CMake package, nox.pc,
#                             the documentation and the examples
#   nox-logserver  logserver  the log server, its unit, user, logrotate
#                             snippet, /etc/default/nox-logserver, its manual
#
# The control files of each are in packaging/deb/<package>/.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NOX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(NOX_DEB ${PROJECT_SOURCE_DIR}/packaging/deb)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libnox1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "HTTP fetch and charset output stream for CGI programs
libnox.so.1 offers nox::httpAccess, one HTTP GET carried out by the sibling
library webfetch.dll (also in this package), and OutputStreamConverter,
which writes page text in eight charsets.
.
The package sets up the install folder /var/lib/nox/ that the fetch reads
from /etc/nox/registry.reg: Web/service/webfetch.dll and Temp/, which the
web server's group www-data may write.")
configure_file(${NOX_DEB}/libnox1/shlibs.in ${CMAKE_BINARY_DIR}/generated/libnox1/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/generated/libnox1/shlibs ${NOX_DEB}/libnox1/symbols
  ${NOX_DEB}/libnox1/triggers ${NOX_DEB}/libnox1/conffiles
  ${NOX_DEB}/libnox1/postinst ${NOX_DEB}/libnox1/postrm)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnox-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libnox1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "HTTP fetch and charset output stream for CGI programs - development files
The headers of nox (cgi_HTTPAccess.h, OutputStreamConverter.h), the link
to libnox.so, the CMake package nox::nox and nox.pc for building CGI
programs against libnox1, with the CGI quick start, the API reference and
two example programs.")

set(CPACK_DEBIAN_LOGSERVER_PACKAGE_NAME nox-logserver)
set(CPACK_DEBIAN_LOGSERVER_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_LOGSERVER_PACKAGE_RECOMMENDS logrotate)
set(CPACK_DEBIAN_LOGSERVER_DESCRIPTION "log server for the debug records of nox programs
logserver receives the LOG_WRITE records that programs using nox send
over a local socket and writes them to /var/log/nox/logserver.log, and
optionally forwards them to syslog. The package holds its systemd unit
(shipped, not enabled), its user, a logrotate snippet and
/etc/default/nox-logserver.")
set(CPACK_DEBIAN_LOGSERVER_PACKAGE_CONTROL_EXTRA
  ${NOX_DEB}/nox-logserver/conffiles ${NOX_DEB}/nox-logserver/postinst
  ${NOX_DEB}/nox-logserver/postrm)
