# SPDX-License-Identifier: MIT
# The software unit's trap probe: its scenarios under the real run-time
# frame, run by tests/soft/soft_traps.py (on this machine, or under
# qemu-user for another processor's build).
add_executable(soft_trap_probe ${CMAKE_CURRENT_LIST_DIR}/soft_trap_probe.cpp)
target_link_libraries(soft_trap_probe PRIVATE diffsweep_core diffsweep_platform)
if(DIFFSWEEP_STATIC)
  target_link_options(soft_trap_probe PRIVATE -static)
endif()
