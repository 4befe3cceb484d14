# SPDX-License-Identifier: MIT
# The trap scenarios as ctest tests, one for each run of each scenario that
# `trap_probe --list` names, made when ctest starts (as gtest_discover_tests
# does in its PRE_TEST mode), so that the tests follow the listing of the
# probe just built:
#
#   Traps.<scenario>                     every scenario of the listing, once
#   BlockedFaultSignals.<scenario>       those with the property blocked-signals,
#                                        under a parent's blocked fault signals
#   musl.Traps.<scenario>, musl.BlockedFaultSignals.<scenario>
#                                        the same against the static musl
#                                        build's probe (release checks only)
#
# Each runs tests/trap_test.cpp's driver for that one scenario; the driver
# fails it when the probe it runs no longer lists the scenario so.  The
# whole listing runs once more in one process, shuffled and repeated.
set(TrapTests ${CMAKE_CURRENT_BINARY_DIR}/trap_tests_include.cmake)
set(TrapProbe $<TARGET_FILE:trap_probe>)
set(TrapDriver $<TARGET_FILE:trap_tests>)
set(TrapTimeout 60)  # seconds; a scenario that hangs fails
set(MuslTraps "")
if(DIFFSWEEP_RELEASE_CHECKS)
  set(MuslTraps musl)
endif()
file(CONFIGURE OUTPUT ${TrapTests}.in @ONLY CONTENT [[
# Written by tests/trap_tests.cmake and read when ctest starts: a test for
# each run of each scenario that the trap probe lists.
set(probe "@TrapProbe@")
set(driver "@TrapDriver@")
execute_process(COMMAND "${probe}" --list OUTPUT_VARIABLE listing RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR listing STREQUAL "")
  # Not built yet, or broken: one test that fails and says so.
  add_test(Traps.NOT_LISTED "${driver}")
  set_tests_properties(Traps.NOT_LISTED PROPERTIES LABELS "@SuiteLabel@")
  return()
endif()
# "name<TAB>status<TAB>kind<TAB>pattern<TAB>properties" to "name<TAB>properties":
# the patterns may hold any character but a tab or a line end.
string(REGEX REPLACE "\t[^\t\n]*\t[^\t\n]*\t[^\t\n]*\t" "\t" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
foreach(entry IN LISTS listing)
  if(NOT entry MATCHES "^([^\t]+)\t([^\t]+)$")
    continue()  # the driver reports a line it cannot parse
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(runs "Traps")
  if(",${CMAKE_MATCH_2}," MATCHES ",blocked-signals,")
    list(APPEND runs BlockedFaultSignals)
  endif()
  foreach(run IN LISTS runs)
    set(arguments "${name}")
    if(run STREQUAL "BlockedFaultSignals")
      set(arguments --blocked "${name}")
    endif()
    add_test("${run}.${name}" "${driver}" ${arguments})
    set_tests_properties("${run}.${name}" PROPERTIES
      LABELS "@SuiteLabel@" TIMEOUT @TrapTimeout@)
    foreach(build IN ITEMS @MuslTraps@)
      add_test("${build}.${run}.${name}" "${driver}" ${arguments})
      set_tests_properties("${build}.${run}.${name}" PROPERTIES
        LABELS musl TIMEOUT @TrapTimeout@
        ENVIRONMENT "DIFFSWEEP_TRAP_PROBE=@MuslTree@/trap_probe"
        FIXTURES_REQUIRED preset.release-musl)
    endforeach()
  endforeach()
endforeach()
]])
file(GENERATE OUTPUT ${TrapTests} INPUT ${TrapTests}.in)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${TrapTests})

add_shuffled_gtest(trap_tests)
