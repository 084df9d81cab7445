# The Debian package: `cpack -G DEB` in a built folder (scripts/package.sh)
# makes glasspane_<version>-<revision>_<arch>.deb, which installs below /usr. Library
# dependencies come from dpkg-shlibdeps; what the programs only run or load
# is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glasspane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's own revision of that version (changelog.Debian).
set(CPACK_DEBIAN_PACKAGE_RELEASE ${GLASSPANE_PACKAGE_REVISION})
set(CPACK_PACKAGE_CONTACT "${GLASSPANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop screenshot suite for X11")
# The extended description; CPack puts the summary line above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "An automatic screenshot service that saves the screen at an interval, a remote
screenshot service that answers HTTP(S) requests with a fresh picture, an
integration program with Print Screen hot keys and a manual capture dialog in
the notification area, its settings applet, and the capture (libkzlib) and
tree-document (libqon23) libraries with their headers.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR and the prefix /usr, so that rules that depend on the
# prefix (the autostart entry) see the real one.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The suite's own libraries are found in the build, not among the system's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Programs built against libkzlib or libqon23 depend on this package by their
# interface numbers.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# TIFF and WebP pictures; native windows and the clipboard in Wayland
# sessions; user units and the installation switches of kzsvc.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-wayland, wl-clipboard")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd")
set(CPACK_STRIP_FILES ON)
# The autostart entry is the administrator's to change; the loader's cache
# learns of the libraries through the ldconfig trigger, not from maintainer
# scripts (GlasspaneDebControl.cmake takes out those CPack writes).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles ${CMAKE_SOURCE_DIR}/packaging/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/GlasspaneDebControl.cmake)
include(CPack)
