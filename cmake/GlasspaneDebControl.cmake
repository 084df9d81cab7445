# Run by cpack after it made the package (CPACK_POST_BUILD_SCRIPTS).
# For libraries below /usr/lib CPack writes a postinst and a postrm that call
# ldconfig; on Debian the C library runs ldconfig once per dpkg run when a
# package activates its trigger (packaging/triggers), and maintainer scripts
# must not call it themselves. The package is built again with dpkg-deb,
# without those two scripts; everything else stays as CPack laid it out.
find_program(GLASSPANE_DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/glasspane-deb-tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${GLASSPANE_DPKG_DEB} --raw-extract "${package}" "${tree}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package}: ${error}")
  endif()
  foreach(script postinst postrm)
    if(NOT EXISTS "${tree}/DEBIAN/${script}")
      continue()
    endif()
    file(STRINGS "${tree}/DEBIAN/${script}" lines)
    list(FILTER lines EXCLUDE REGEX "^(|#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|\tldconfig|fi)$")
    if(lines)
      message(FATAL_ERROR "${script} of ${package} does more than call ldconfig: ${lines}")
    endif()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()
  execute_process(COMMAND ${GLASSPANE_DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
  file(REMOVE_RECURSE "${tree}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${package}: ${error}")
  endif()
endforeach()
