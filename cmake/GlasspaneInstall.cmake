# What `cmake --install` and the package lay out below the prefix:
#   bin/                       kzsvc, kzint, kzcpl, kzreg
#   lib/<multiarch>/           libkzlib.so, libqon23.so and their pkg-config files
#   lib/<multiarch>/glasspane/ libkzhook.so, libkzint_gui.so, libkzint_capture.so, libenvprobe.so, kzcpl.cpl,
#                              the language modules
#   include/glasspane/         kzlib/kzlib.h, qon/*.h
#   share/glasspane/           the remote service's document root and status pages,
#                              make-remote-certs.sh
#   share/applications/, share/icons/hicolor/   menu entries of kzint and the applet
#   /etc/xdg/autostart/ (etc/xdg/autostart/ below other prefixes)  kzint with the session
#   share/man/man1/            a manual page per program
#   share/doc/glasspane/       copyright, changelog.Debian.gz, README.md
# The programs find the rest relative to their own place (cmlib/env/install_layout.h).

# Programs look for the suite's modules, then the public libraries; modules
# find the public libraries one folder up.
# Everything an installation holds, built by one target (scripts/package.sh).
add_custom_target(glasspane_installable)
add_dependencies(glasspane_installable kzreg kzlib qon23)

set(GLASSPANE_PROGRAM_RPATH "$ORIGIN/../${GLASSPANE_INSTALL_MODULEDIR};$ORIGIN/../${GLASSPANE_INSTALL_LIBDIR}")
set_target_properties(kzreg PROPERTIES INSTALL_RPATH "${GLASSPANE_PROGRAM_RPATH}")
set_target_properties(kzlib qon23 PROPERTIES INSTALL_RPATH "")
install(TARGETS kzreg RUNTIME DESTINATION ${GLASSPANE_INSTALL_BINDIR})
install(TARGETS kzlib qon23 LIBRARY DESTINATION ${GLASSPANE_INSTALL_LIBDIR})
if(GLASSPANE_GUI)
  set_target_properties(kzsvc kzint kzcpl_program PROPERTIES INSTALL_RPATH "${GLASSPANE_PROGRAM_RPATH}")
  set_target_properties(kzhook kzint_gui kzint_capture kzcpl envprobe PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
  set_target_properties(kzsvc_de kzint_de kzhook_de kzcpl_de envprobe_de PROPERTIES INSTALL_RPATH "")
  install(TARGETS kzsvc kzint kzcpl_program RUNTIME DESTINATION ${GLASSPANE_INSTALL_BINDIR})
  install(TARGETS kzhook kzint_gui kzint_capture kzcpl envprobe kzsvc_de kzint_de kzhook_de kzcpl_de envprobe_de
    LIBRARY DESTINATION ${GLASSPANE_INSTALL_MODULEDIR})
  add_dependencies(glasspane_installable kzsvc kzint kzint_gui kzint_capture kzcpl_program kzhook kzcpl envprobe
    kzsvc_de kzint_de kzhook_de kzcpl_de envprobe_de)
endif()

# Public headers and pkg-config files of the two libraries other programs link.
install(FILES ${CMAKE_SOURCE_DIR}/kzlib/kzlib.h DESTINATION ${GLASSPANE_INSTALL_INCLUDEDIR}/kzlib)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/qon/ DESTINATION ${GLASSPANE_INSTALL_INCLUDEDIR}/qon
  FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE PATTERN "fuzz" EXCLUDE)
# The files name the prefix relative to their own folder, so any prefix works.
file(RELATIVE_PATH GLASSPANE_PC_PREFIX /prefix/${GLASSPANE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(library kzlib qon23)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${library}.pc.in ${CMAKE_BINARY_DIR}/packaging/${library}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${library}.pc DESTINATION ${GLASSPANE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Read-only data: the document root (an etc folder's own http/glremotesvc/ wins).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/kzsvc/services/remote/http/ DESTINATION ${GLASSPANE_INSTALL_DATADIR}/http/glremotesvc)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/make-remote-certs.sh DESTINATION ${GLASSPANE_INSTALL_DATADIR})

if(GLASSPANE_GUI)
  # Menu entries, their icons and the autostart entry.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/glasspane-kzint.desktop ${CMAKE_SOURCE_DIR}/packaging/glasspane-cpl-Settings.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48)
    install(FILES ${CMAKE_BINARY_DIR}/kzint/generated/kzint_icons.inc-png/128-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME glasspane-kzint.png)
    install(FILES ${CMAKE_BINARY_DIR}/kzcpl/generated/kzcpl_icons.inc-png/5-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME glasspane-cpl-Settings.png)
  endforeach()
  # The desktops read autostart entries from /etc/xdg/autostart; below any other
  # prefix the entry waits where a person can copy it to ~/.config/autostart.
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(glasspane_autostart /etc/xdg/autostart)
    else()
      set(glasspane_autostart \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart)
    endif()
    file(INSTALL ${CMAKE_SOURCE_DIR}/packaging/glasspane-kzint-autostart.desktop
      DESTINATION \"\${glasspane_autostart}\" RENAME glasspane-kzint.desktop)")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/GlasspaneInstallDocs.cmake)
