# SPDX-License-Identifier: MIT
# Installation and the Debian package.
#
#   cmake --install build/release --prefix DIR    DIR/bin/diffsweep and
#                                                 DIR/share/man/man1/diffsweep.1.gz
#   cmake --build --preset release --target package
#                                                 build/release/diffsweep_<version>_<arch>.deb
#
# tools/check-package.sh checks both.
include(GNUInstallDirs)

install(TARGETS diffsweep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The Windows program is a single .exe run as it is built: no manual page
# and no Debian package for it.
if(WIN32)
  return()
endif()

# The manual page goes in compressed with gzip -9n, as Debian's policy asks
# of a package's manual pages (-n keeps name and time stamp out of the
# header, so the package is the same from one build to the next); man reads
# it compressed or not.  The same install rules feed the package, so a plain
# `cmake --install` gets the compressed page too.
find_program(DIFFSWEEP_GZIP gzip REQUIRED)
set(manPageSource ${PROJECT_SOURCE_DIR}/docs/diffsweep.1)
set(manPageCopy ${PROJECT_BINARY_DIR}/docs/diffsweep.1)
add_custom_command(
  OUTPUT ${manPageCopy}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${manPageSource} ${manPageCopy}
  COMMAND ${DIFFSWEEP_GZIP} -9nf ${manPageCopy}
  DEPENDS ${manPageSource}
  COMMENT "Compressing the manual page diffsweep(1)"
  VERBATIM)
add_custom_target(diffsweep_man ALL DEPENDS ${manPageCopy}.gz)
install(FILES ${manPageCopy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME diffsweep)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "relative errors of five numerical derivatives of exp as the step shrinks")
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
# Symbols are of no use to the installed program; stripping them moves no
# code, so the addresses in a runtime-error report stay the same.
set(CPACK_STRIP_FILES ON)
include(CPack)
