# Where an installation puts each kind of file, relative to the prefix (the
# package installs to /usr). The programs find their folders from these at
# run time, relative to their own place, so any prefix works.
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
