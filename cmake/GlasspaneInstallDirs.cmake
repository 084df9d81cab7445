# Where an installation puts each kind of file, relative to the prefix (the
# package installs to /usr). The programs find their folders from these at
# run time, relative to their own place, so any prefix works.
# Debian keeps shared libraries in lib/<multiarch> (below /usr/local as well
# as /usr, where the loader and pkg-config look). GNUInstallDirs picks that
# folder only for a build configured with the prefix /usr, but the package is
# made from any build folder and installed to /usr with DESTDIR, so the choice
# is made here for every prefix. A build folder configured before keeps its
# "lib" unless it was chosen on purpose (GLASSPANE_MULTIARCH_LIBDIR marks the
# one change).
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND NOT DEFINED CACHE{GLASSPANE_MULTIARCH_LIBDIR})
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR "$CACHE{CMAKE_INSTALL_LIBDIR}" STREQUAL "lib")
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries" FORCE)
  endif()
  set(GLASSPANE_MULTIARCH_LIBDIR ON CACHE INTERNAL "CMAKE_INSTALL_LIBDIR was given its Debian default once")
endif()
include(GNUInstallDirs)

foreach(dir BINDIR LIBDIR DATADIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix: ${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

# Programs; public libraries (libkzlib, libqon23) with their pkg-config files;
# the suite's private modules (libkzhook, libenvprobe, the applet, language
# modules); read-only data (document root and status pages); public headers.
set(GLASSPANE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(GLASSPANE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(GLASSPANE_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/glasspane)
set(GLASSPANE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/glasspane)
set(GLASSPANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/glasspane)
