# Where an install puts things (GNUInstallDirs), chosen before any install()
# rule is read.
#
# POSIX: the library goes into the multiarch folder (lib/x86_64-linux-gnu on
# Debian's amd64), as Debian's packages lay it out, and the SDK's documents
# into the folder of the package that carries them, libnox-dev. Windows keeps
# lib/ and share/doc/nox.
#
# Each install() rule names the Debian package it belongs in as its component
# (cmake/NoxPackage.cmake): runtime (libnox1), dev (libnox-dev) and logserver
# (nox-logserver); a rule that names none lands in dev, with the headers.
# A tree configured before this layout holds GNUInstallDirs' plain defaults
# in its cache; those give way, any other setting stays.
if(NOT WIN32)
  if(CMAKE_LIBRARY_ARCHITECTURE AND (NOT CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}
      CACHE PATH "Object code libraries (multiarch)" FORCE)
  endif()
  if(NOT CMAKE_INSTALL_DOCDIR OR CMAKE_INSTALL_DOCDIR STREQUAL "share/doc/nox")
    set(CMAKE_INSTALL_DOCDIR share/doc/libnox-dev CACHE PATH "The SDK's documentation" FORCE)
  endif()
endif()
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME dev)
