# SPDX-License-Identifier: MIT
# Installation and the packages.
#
#   cmake --install build/<preset> --prefix DIR
#       Linux: DIR/bin/diffsweep, DIR/share/man/man1/diffsweep.1.gz
#       Windows: DIR/diffsweep.exe, LICENSE, README.md, the documents it
#       links to (docs/), notices/
#   cmake --build --preset release-musl --target package
#       build/release-musl/diffsweep_<version>_<arch>.deb: the static musl
#       program, its manual page, copyright file and changelog
#   cmake --build --preset windows-i686 --target package
#       build/windows-i686/diffsweep-<version>-win32-gcc.zip
#   cmake --build --preset windows-i686-clang --target package
#       build/windows-i686-clang/diffsweep-<version>-win32-clang.zip
#
# The package target of another Linux tree refuses and names the preset
# that makes the Debian package (cmake/cpack_project_config.cmake).  The
# tests in tests/package check what each gives.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "relative errors of five numerical derivatives of exp as the step shrinks")
# Read when CPack runs: the release time, and the refusal above; then, once
# the files are staged, their folders' modes.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project_config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_folder_modes.cmake)
# Symbols are of no use to the installed program; stripping them moves no
# code, so the addresses in a runtime-error report stay the same.
set(CPACK_STRIP_FILES ON)

# The linker's map of the program tells which objects of other projects it
# holds, and so which notices a package of it must carry
# (cmake/linked_files.cmake).
set(DiffsweepLinkMapName ${PROJECT_NAME}.map)
set(DiffsweepLinkMap ${PROJECT_BINARY_DIR}/${DiffsweepLinkMapName})
target_link_options(diffsweep PRIVATE LINKER:-Map=${DiffsweepLinkMap})

if(WIN32)
  # A zip to unpack anywhere and run from: the program at its top, beside
  # its licence, the README with the documents it links to, where its links
  # look for them, and the notices of the MinGW-w64 run-time parts linked
  # into it.
  install(TARGETS diffsweep RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION .)
  include(${PROJECT_SOURCE_DIR}/cmake/linked_documents.cmake)
  diffsweep_linked_documents(${PROJECT_SOURCE_DIR} README.md readmeDocuments)
  foreach(document IN LISTS readmeDocuments)
    get_filename_component(documentFolder ${document} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${document} DESTINATION ./${documentFolder})
  endforeach()
  set(DiffsweepNoticesFolder notices)
  install(CODE "
    set(NoticesMap [[${DiffsweepLinkMap}]])
    set(NoticesBuildDir [[${PROJECT_BINARY_DIR}]])
    set(NoticesDestination ${DiffsweepNoticesFolder})
    include([[${PROJECT_SOURCE_DIR}/cmake/install_notices.cmake]])")
  # The linker writes no time into the PE header (a zero), so that the
  # program is the same whenever it is linked.  MinGW's strip writes
  # SOURCE_DATE_EPOCH there, the release time as CPack runs it
  # (cmake/release_time.cmake); llvm-strip, the clang tree's, keeps the zero.
  target_link_options(diffsweep PRIVATE LINKER:--no-insert-timestamp)
  set(CPACK_GENERATOR ZIP)
  # Named for the compiler, so that the zips of the two trees can stand side
  # by side: ...-win32-gcc.zip, ...-win32-clang.zip.
  set(zipCompiler ${CMAKE_CXX_COMPILER_ID})
  if(zipCompiler STREQUAL "GNU")
    set(zipCompiler gcc)
  endif()
  string(TOLOWER ${zipCompiler} zipCompiler)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32-${zipCompiler})
  # For the tests: include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to the
  # source package's name.
  set(DiffsweepWindowsZip ${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.zip)
  include(CPack)
  return()
endif()

install(TARGETS diffsweep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compilers' names and versions (.comment) are of no use to the
# installed program either; it is no part of the loaded image.
install(CODE "
  execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:diffsweep>\"
    COMMAND_ERROR_IS_FATAL ANY)")

set(CPACK_GENERATOR DEB)
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "diffsweep prints how accurately five numerical differentiation schemes\n"
  "estimate the derivative of exp at x = 1 as the step h shrinks from 2^0 to\n"
  "2^-22: central differences of order 2, 4 and 8 and two Gaussian-derivative\n"
  "estimates.  The table shows where each scheme's truncation error gives way\n"
  "to rounding noise.  All arithmetic runs on the x87 unit in 80-bit extended\n"
  "precision, so the table is the same byte for byte on every run.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
  "diffsweep maintainers <maintainers@users.noreply.c-seed-371b8305.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The program is linked statically: it depends on no shared library, so the
# package has no Depends field.  The architecture is left to CPack, which
# asks `dpkg --print-architecture`.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# diffsweep_<version>_<architecture>.deb, in the build directory.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# install_dated(TEMPLATE NAME DESTINATION [install options]): installs
# TEMPLATE, filled in when it is installed and dated from the release time,
# as DESTINATION/NAME.gz (cmake/install_dated.cmake).
find_program(DIFFSWEEP_GZIP gzip REQUIRED)
function(install_dated template name destination)
  install(CODE "
    set(PROJECT_NAME [[${PROJECT_NAME}]])
    set(PROJECT_VERSION [[${PROJECT_VERSION}]])
    set(DIFFSWEEP_SUMMARY [[${CPACK_PACKAGE_DESCRIPTION_SUMMARY}]])
    set(DIFFSWEEP_MAINTAINER [[${CPACK_DEBIAN_PACKAGE_MAINTAINER}]])
    set(DatedTemplate [[${template}]])
    set(DatedName [[${name}]])
    set(DatedDestination [[${destination}]])
    set(DatedGzip [[${DIFFSWEEP_GZIP}]])
    set(DatedScratch [[${PROJECT_BINARY_DIR}/CMakeFiles/install_dated]])
    include([[${PROJECT_SOURCE_DIR}/cmake/install_dated.cmake]])"
    ${ARGN})
endfunction()

install_dated(${PROJECT_SOURCE_DIR}/docs/diffsweep.1.in diffsweep.1
              ${CMAKE_INSTALL_MANDIR}/man1)

# The files only a Debian package holds, in an install component of their
# own that `cmake --install` leaves out: CPack installs the whole project and
# then that component.  Only the musl tree (DIFFSWEEP_MUSL, set by
# cmake/musl.cmake) has them: the copyright file describes the musl program.
if(DIFFSWEEP_MUSL)
  set(CPACK_DIFFSWEEP_MUSL ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
  set(debianOnly COMPONENT debian EXCLUDE_FROM_ALL)

  # LICENSE's copyright line and text, in the machine-readable format:
  # each line of the text indented by a space, an empty one written " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no line 'Copyright (c) <year> <holder>' "
      "followed by the licence's text")
  endif()
  set(DIFFSWEEP_COPYRIGHT "${CMAKE_MATCH_1}")
  string(REPLACE "\n\n" "\n.\n" DIFFSWEEP_EXPAT_TEXT "${CMAKE_MATCH_2}")
  string(REPLACE "\n" "\n " DIFFSWEEP_EXPAT_TEXT " ${DIFFSWEEP_EXPAT_TEXT}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
                 ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} ${debianOnly})

  install_dated(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog
                ${CMAKE_INSTALL_DOCDIR} ${debianOnly})

  configure_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.in
                 ${PROJECT_BINARY_DIR}/packaging/lintian-overrides @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME ${PROJECT_NAME} ${debianOnly})
endif()
include(CPack)
