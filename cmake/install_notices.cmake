# SPDX-License-Identifier: MIT
# Part of the install script of the Windows program (and of CPack as it
# makes its zip): the notices of the run-time parts linked into the program
# go into the folder NoticesDestination of the installation, one file per
# Debian package the link took them from (the MinGW-w64 CRT and import
# libraries, GCC's libgcc, winpthreads under the posix thread model):
# that package's copyright file, <package>.txt.
#
# Set before it is included: NoticesMap, the linker's map of the program,
# and NoticesBuildDir, its build tree.
include(${CMAKE_CURRENT_LIST_DIR}/linked_files.cmake)

diffsweep_notices("${NoticesMap}" "${NoticesBuildDir}" notices)
# file(INSTALL) puts DESTDIR in front by itself.
set(folder "${CMAKE_INSTALL_PREFIX}/${NoticesDestination}")
foreach(entry IN LISTS notices)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 notice)
  if(NOT EXISTS "${notice}")
    message(FATAL_ERROR "${name}: no ${notice}, and the program holds "
      "parts of that package")
  endif()
  file(INSTALL "${notice}" DESTINATION "${folder}" RENAME ${name}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
