# SPDX-License-Identifier: MIT
# Read by CPack each time it makes a package (CPACK_PROJECT_CONFIG_FILE),
# before it installs the files into its staging folder.
#
# A Debian package is made only of the static musl program: the copyright
# file (packaging/copyright.in) names musl's licence and no other C
# library's.  The static glibc program would need glibc's LGPL terms met
# (a user must be able to relink it), so a tree of another build refuses
# instead of writing a package.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DIFFSWEEP_MUSL)
  message(FATAL_ERROR "This build links the program against glibc; the Debian "
    "package holds the static musl program.  Make it with:\n"
    "  cmake --preset release-musl && "
    "cmake --build --preset release-musl --target package")
endif()

# The release time dates every file of the archive (CPack reads
# SOURCE_DATE_EPOCH, which this sets) and, in the install step that
# follows, the manual page and the changelog.
include(${CMAKE_CURRENT_LIST_DIR}/release_time.cmake)
