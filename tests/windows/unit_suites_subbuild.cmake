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

# GoogleTest without thread support, for it and every program built with
# it.  Its thread-safe Windows build starts a second thread in each program
# at the first thread-local value (the watcher that ends the values of a
# thread that ends), and Wine 8, ending a process whose second thread is
# still in its start-up, crashes: the thread, told to end, handles the
# signal before its segment registers are set, and a second signal's
# handler faults, so that the whole process dies by SIGSEGV after its last
# test has passed.  The suites' tests run on the main thread alone, and
# none is a death test on Windows.  GoogleTest's Windows death-test code
# still needs its handle owner, which that build leaves out.
target_compile_definitions(gtest PUBLIC GTEST_IS_THREADSAFE=0)
target_compile_options(gtest PRIVATE
                       -include ${CMAKE_CURRENT_LIST_DIR}/gtest_handle_owner.h)

set(SuiteGtestProperties FIXTURES_REQUIRED ${DIFFSWEEP_UNIT_SUITES_FIXTURE})
include(${CMAKE_SOURCE_DIR}/tests/unit/unit_suites.cmake)
