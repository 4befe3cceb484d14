# SPDX-License-Identifier: MIT
# Part of an install script (cmake --install, and CPack as it makes a
# package): installs the template DatedTemplate, filled in, as DatedName.gz
# into the folder DatedDestination of the installation, compressed with
# gzip -9n as Debian's policy asks of manual pages and changelogs (-n keeps
# name and time stamp out of the header).
#
# The template sees the variables the install code sets before it includes
# this file, and DIFFSWEEP_RELEASE_DATE and DIFFSWEEP_RELEASE_TIME: the
# release time is read now, at installation, so that a package is dated like
# the archive that holds it (cmake/release_time.cmake).  The file is made in
# a folder of its own below DatedScratch, so that installations running at
# once do not meet, and installed from there like any other file (folders
# with the default permissions, whatever the umask; DESTDIR; the manifest).
include(${CMAKE_CURRENT_LIST_DIR}/release_time.cmake)

string(RANDOM LENGTH 16 run)
set(folder "${DatedScratch}/${run}")
configure_file("${DatedTemplate}" "${folder}/${DatedName}" @ONLY)
execute_process(COMMAND "${DatedGzip}" -9n "${folder}/${DatedName}" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${folder}/${DatedName}.gz"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/${DatedDestination}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${folder}")
