# SPDX-License-Identifier: MIT
# What the unit suites' sub-build of a Windows tree builds
# (unit_suites.cmake): GoogleTest from the sources of Debian's googletest
# package, then the unit suites, whose every test needs the Wine prefix of
# the tree that made the sub-build.
set(DIFFSWEEP_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian's googletest package)")
if(NOT EXISTS ${DIFFSWEEP_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${DIFFSWEEP_GOOGLETEST_SOURCE} "
                      "(Debian's googletest package)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "GoogleTest alone")
set(INSTALL_GTEST OFF CACHE BOOL "nothing to install")
add_subdirectory(${DIFFSWEEP_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)

set(SuiteGtestProperties FIXTURES_REQUIRED ${DIFFSWEEP_UNIT_SUITES_FIXTURE})
include(${CMAKE_SOURCE_DIR}/tests/unit/unit_suites.cmake)
