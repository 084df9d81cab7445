# The Debian package: `cpack -G DEB` in a built folder (scripts/package.sh)
# makes glasspane_<version>_<arch>.deb, which installs below /usr. Library
# dependencies come from dpkg-shlibdeps; what the programs only run or load
# is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glasspane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Glasspane developers <glasspane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop screenshot suite for X11")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "desktop screenshot suite for X11
 An automatic screenshot service that saves the screen at an interval, a remote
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
# interface numbers, and the loader's cache learns of the libraries.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# TIFF and WebP pictures; user units and the installation switches of kzsvc.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd")
set(CPACK_STRIP_FILES ON)
# The autostart entry is the administrator's to change.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
include(CPack)
