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

diffsweep_linked_files("${NoticesMap}" "${NoticesBuildDir}" linkedFiles)
diffsweep_debian_packages("${linkedFiles}" packages)
# file(INSTALL) puts DESTDIR in front by itself.
set(folder "${CMAKE_INSTALL_PREFIX}/${NoticesDestination}")
foreach(package IN LISTS packages)
  set(notice /usr/share/doc/${package}/copyright)
  if(NOT EXISTS "${notice}")
    message(FATAL_ERROR "${package}: no ${notice}, and the program holds "
      "parts of that package")
  endif()
  file(INSTALL "${notice}" DESTINATION "${folder}" RENAME ${package}.txt
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
