# SPDX-License-Identifier: MIT
# The software F2XM1 and FYL2X against MPFR and the host's unit, in the
# suite's tree (MPFR is installed for the machine's own architecture
# alone; under the sanitizers the shuffled repetitions alone would take a
# minute): a fixed seed in the suite (label soft), and the same tests with
# a fresh seed and a million operands per function under the label
# soft-fuzz, which the test presets leave out:
#   ctest --test-dir build/test -L soft-fuzz --output-on-failure
if(NOT SuiteLabel STREQUAL "suite")
  return()
endif()
find_library(DIFFSWEEP_MPFR mpfr REQUIRED)
find_path(DIFFSWEEP_MPFR_INCLUDE mpfr.h REQUIRED)

set(SoftTranscendentalSources
  ${CMAKE_SOURCE_DIR}/src/x87/soft/transcendental.cpp
  ${CMAKE_SOURCE_DIR}/src/x87/soft/transcendental_operands.cpp
  ${CMAKE_SOURCE_DIR}/src/x87/soft/transcendental_rounding.cpp
  ${CMAKE_SOURCE_DIR}/src/x87/soft/wide_number.cpp)
add_executable(soft_transcendental_tests
  ${CMAKE_CURRENT_LIST_DIR}/transcendental_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcendental_oracle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operand_samples.cpp
  ${SoftTranscendentalSources})
target_include_directories(soft_transcendental_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/.. ${DIFFSWEEP_MPFR_INCLUDE})
target_link_libraries(soft_transcendental_tests PRIVATE
  diffsweep_core ${DIFFSWEEP_MPFR} GTest::gtest_main)
# Discovered tests take one value per property here, so the properties
# with lists (two labels, two variables) are set by a script that ctest
# reads after the discovered tests.
gtest_discover_tests(soft_transcendental_tests DISCOVERY_TIMEOUT 300
                     TEST_LIST SoftTranscendentalTests)
add_shuffled_gtest(soft_transcendental_tests)
gtest_discover_tests(soft_transcendental_tests DISCOVERY_TIMEOUT 300
                     TEST_PREFIX soft-fuzz. TEST_LIST SoftTranscendentalFuzzTests)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/soft_transcendental_properties.cmake [=[
set_tests_properties(${SoftTranscendentalTests} PROPERTIES LABELS "]=] "${SuiteLabel}" [=[;soft")
set_tests_properties(${SoftTranscendentalFuzzTests} PROPERTIES LABELS soft-fuzz
  ENVIRONMENT "DIFFSWEEP_SOFT_SEED=fresh;DIFFSWEEP_SOFT_OPERANDS=1000000")
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/soft_transcendental_properties.cmake)

# How far the host's unit is from the correctly rounded results, on random
# operands and on the table's calls (docs/correct-rounding.md); a
# measurement, run by hand:
#   build/test/tests/unit_accuracy random 1000000 1
#   /usr/bin/python3 tests/soft/table_calls.py --program build/test/diffsweep \
#     | build/test/tests/unit_accuracy calls
add_executable(unit_accuracy
  ${CMAKE_CURRENT_LIST_DIR}/unit_accuracy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operand_samples.cpp
  ${SoftTranscendentalSources})
target_include_directories(unit_accuracy PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/src)
