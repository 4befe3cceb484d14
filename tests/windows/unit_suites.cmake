# SPDX-License-Identifier: MIT
# The unit suites (tests/unit/unit_suites.cmake) in this Windows tree, under Wine.
#
# GoogleTest cannot be built with the win32-thread MinGW-w64 compilers that
# build the shipped program, so a sub-build, build/<preset>/tests/windows/
# unit-suites, configures this source tree once more with the same
# toolchain file and flags but the posix-thread compilers
# (DIFFSWEEP_MINGW_THREADS=posix): GoogleTest from the sources of Debian's
# googletest package, and the code under test compiled again by the same
# compiler (unit_suites_subbuild.cmake).  Its programs run under Wine
# through CMAKE_CROSSCOMPILING_EMULATOR, `run_tests.py BUILD --emulate`: each
# test in the cases' prefix (it requires the prefix's fixture), the listing
# that GoogleTest's discovery asks for after each link in a prefix of its
# own.  The sub-build's tests join this tree's ctest run.
include(ExternalProject)

set(UnitSuitesTree ${CMAKE_CURRENT_BINARY_DIR}/unit-suites)
string(TOUPPER "${CMAKE_BUILD_TYPE}" UnitSuitesConfig)
ExternalProject_Add(unit_suites
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${UnitSuitesTree}
  # Only what the preset chose: the toolchain file's own flags (clang's
  # libstdc++ folders among them) follow the thread model.
  CMAKE_CACHE_ARGS
    -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_TOOLCHAIN_FILE}
    -DDIFFSWEEP_MINGW_THREADS:STRING=posix
    -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
    -DCMAKE_CXX_FLAGS_${UnitSuitesConfig}:STRING=${CMAKE_CXX_FLAGS_${UnitSuitesConfig}}
    -DDIFFSWEEP_BUILD_TESTS:BOOL=ON
    -DDIFFSWEEP_TEST_LABEL:STRING=${DIFFSWEEP_TEST_LABEL}
    -DPython3_EXECUTABLE:FILEPATH=${Python3_EXECUTABLE}
    -DCMAKE_CROSSCOMPILING_EMULATOR:STRING=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DDIFFSWEEP_UNIT_SUITES_FIXTURE:STRING=${WinePrefixFixture}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target unit_tests stream_tests
  # The sub-build knows its own sources' dependencies.
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# The sub-build's tests, read when ctest starts; before its configure step
# has run, one test that fails and names what is missing.
set(UnitSuitesTests ${CMAKE_CURRENT_BINARY_DIR}/unit_suites_tests.cmake)
file(CONFIGURE OUTPUT ${UnitSuitesTests} @ONLY CONTENT [[
# Written by tests/windows/unit_suites.cmake: the tests of the unit suites'
# sub-build, read when ctest starts.
if(EXISTS "@UnitSuitesTree@/CTestTestfile.cmake")
  subdirs("@UnitSuitesTree@")
else()
  add_test(Windows.unit-suites.NOT_BUILT "@CMAKE_COMMAND@" -E cat
           "@UnitSuitesTree@/CTestTestfile.cmake")
  set_tests_properties(Windows.unit-suites.NOT_BUILT PROPERTIES LABELS "@SuiteLabel@")
endif()
]])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${UnitSuitesTests})

# Each program of the unit suites runs on its main thread alone, as the
# sub-build's GoogleTest leaves it (unit_suites_subbuild.cmake): Wine 8
# crashes as it ends a process whose second thread is still starting.
foreach(program IN ITEMS unit_tests stream_tests)
  add_suite_test(Windows.unit-suites.threads.${program} ${RunDriver} --threads
                 ${UnitSuitesTree}/tests/windows/${program}.exe)
  set_tests_properties(Windows.unit-suites.threads.${program} PROPERTIES
                       FIXTURES_REQUIRED ${WinePrefixFixture})
endforeach()
