# What a Debian user finds about the installed suite: a manual page for each
# program (share/man/man1), and the notice, the package's change log and the
# README in share/doc/glasspane. Compressed as Debian keeps them, without a
# time stamp in the gzip header, so that two builds give the same files.
set(GLASSPANE_PACKAGE_CONTACT "Glasspane developers <glasspane@localhost>")
# The package's revision of the project's version; a new package of the same
# version raises it and adds an entry to changelog.Debian.in.
set(GLASSPANE_PACKAGE_REVISION 1)
# SOURCE_DATE_EPOCH, when set, fixes the date.
string(TIMESTAMP GLASSPANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)

set(glasspane_docs_sources ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
foreach(program kzsvc kzint kzcpl kzreg)
  list(APPEND glasspane_docs_sources ${CMAKE_SOURCE_DIR}/packaging/man/${program}.1)
endforeach()
set(glasspane_docs_compressed)
foreach(source IN LISTS glasspane_docs_sources)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/packaging/compressed/${name}.gz)
  add_custom_command(OUTPUT ${compressed} DEPENDS ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/compressed
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip ${source} ${compressed}
    VERBATIM)
  list(APPEND glasspane_docs_compressed ${compressed})
endforeach()
add_custom_target(glasspane_docs DEPENDS ${glasspane_docs_compressed})
add_dependencies(glasspane_installable glasspane_docs)

set(glasspane_docdir ${CMAKE_INSTALL_DATADIR}/doc/glasspane)
install(FILES ${CMAKE_BINARY_DIR}/packaging/compressed/changelog.Debian.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
  ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${glasspane_docdir})
foreach(program kzsvc kzint kzcpl kzreg)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/compressed/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
