# SPDX-License-Identifier: MIT
# The trap scenarios as ctest tests (tests/traps/traps.py): after each build
# of the probe its listing is kept beside it (trap_probe.cmake), and
# when ctest starts, traps.py registers a test for each run of each scenario
# that the listing gives on the tree's platform (tests/traps/listing.py),
# and the listing's own check, TrapListing.Checked.
set(TrapsTool ${CMAKE_CURRENT_LIST_DIR}/traps.py)

# add_trap_tests(PLATFORM PROBE [PREFIX P] [LISTING_OF LISTED] [SHUFFLED]
#                PROPERTIES CMAKE-PROPERTIES... [EMULATOR COMMAND...])
# The tests P<Suite>.<scenario> and PTrapListing.Checked for the scenarios
# that the probe LISTED (default: PROBE) lists, each running PROBE
# (through EMULATOR) with the test properties given; with SHUFFLED also
# Shuffled.trap_tests, every run once more in one test, in a new order in
# each of three rounds.
function(add_trap_tests platform probe)
  cmake_parse_arguments(PARSE_ARGV 2 arg "SHUFFLED" "PREFIX;LISTING_OF" "PROPERTIES;EMULATOR")
  set(listed "${probe}")
  if(arg_LISTING_OF)
    set(listed "${arg_LISTING_OF}")
  endif()
  list(JOIN arg_PROPERTIES " " properties)
  set(emulator "")
  if(arg_EMULATOR)
    set(emulator -- ${arg_EMULATOR})
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${arg_PREFIX}trap_tests_include.cmake)
  set(registered ${CMAKE_CURRENT_BINARY_DIR}/${arg_PREFIX}trap_tests.cmake)
  set(command ${Python3_EXECUTABLE} -S ${TrapsTool} register --probe ${probe}
      --listing-of ${listed} --platform ${platform} --prefix=${arg_PREFIX})
  file(CONFIGURE OUTPUT ${script}.in @ONLY CONTENT [[
# Written by tests/traps/traps.cmake and read when ctest starts.
execute_process(COMMAND @command@ --properties "@properties@" @emulator@
                OUTPUT_FILE "@registered@" ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tests/traps/traps.py register: status ${status}\n${errors}")
endif()
include("@registered@")
]])
  file(GENERATE OUTPUT ${script} INPUT ${script}.in)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  if(arg_SHUFFLED)
    add_test(NAME Shuffled.trap_tests
             COMMAND ${Python3_EXECUTABLE} -S ${TrapsTool} shuffle --probe ${probe}
                     --platform ${platform} --repeat 3 ${emulator})
    set_tests_properties(Shuffled.trap_tests PROPERTIES LABELS "${SuiteLabel};shuffle")
  endif()
endfunction()
