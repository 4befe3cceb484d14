# SPDX-License-Identifier: MIT
# The trap probe: the failure scenarios under the real run-time frame,
# listed and run by tests/trap_test.cpp (Linux) and tests/windows/run_tests.py.
include(${CMAKE_CURRENT_LIST_DIR}/contract.cmake)
add_executable(trap_probe ${CMAKE_CURRENT_LIST_DIR}/trap_probe.cpp)
target_link_libraries(trap_probe PRIVATE diffsweep_core diffsweep_platform)
if(DIFFSWEEP_STATIC)
  target_link_options(trap_probe PRIVATE -static)
endif()
