# SPDX-License-Identifier: MIT
# The unit suites, this folder: GoogleTest programs of the code under test
# alone, one file of tests for each routine or piece of state.  Built by
# every tree that runs the suite (tests/CMakeLists.txt) and, run under
# Wine, by the Windows trees' sub-build (tests/windows/unit_suites.cmake).
# GTest::gtest_main is there already: Debian's libgtest-dev, or in that
# sub-build GoogleTest built from its sources.
include(GoogleTest)

# A GoogleTest program of the suite: its tests, one ctest test each, and
# the whole program once more, shuffled and repeated with a new seed each
# time (the seed is printed), so that a test that leans on another's
# leftovers fails the day it appears.  Each test also gets the properties
# of SuiteGtestProperties (the Windows sub-build's: its Wine prefix).  The
# listing may take a while: under Wine it first makes a prefix of its own.
function(add_suite_gtest target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 300
                       PROPERTIES LABELS ${SuiteLabel} ${SuiteGtestProperties})
  add_shuffled_gtest(${target})
endfunction()

# The whole GoogleTest program once more, shuffled and repeated.
function(add_shuffled_gtest target)
  add_test(NAME Shuffled.${target}
           COMMAND ${target} --gtest_shuffle --gtest_repeat=3 --gtest_random_seed=0)
  set_tests_properties(Shuffled.${target} PROPERTIES LABELS "${SuiteLabel};shuffle"
                       ${SuiteGtestProperties})
endfunction()

# Tests of the numerics and the number text, on the real platform layer.
# Their values are long double literals, the unit's own type: not in the
# software build, whose numerics tests/soft holds.
if(NOT DIFFSWEEP_SOFT_X87)
  add_executable(unit_tests
    ${CMAKE_CURRENT_LIST_DIR}/schemes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format_extended_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pow10_tables_test.cpp)
  target_link_libraries(unit_tests PRIVATE diffsweep_core diffsweep_memory diffsweep_platform
                        ${SystemCalls} GTest::gtest_main)
  add_suite_gtest(unit_tests)
endif()

# The output stream, the termination sequence and the memory manager with
# its checks, against a recording fake of the operating-system layer.
add_executable(stream_tests
  ${CMAKE_CURRENT_LIST_DIR}/std_out_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/termination_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exception_mapping_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outer_handler_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mask_override_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/fake_os.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/loaded_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loaded_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/table_fixture.cpp)
target_link_libraries(stream_tests PRIVATE diffsweep_core diffsweep_memory GTest::gtest_main)
target_compile_definitions(stream_tests PRIVATE DIFFSWEEP_TABLE="${TableFixture}")
add_suite_gtest(stream_tests)
