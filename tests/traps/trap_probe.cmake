# SPDX-License-Identifier: MIT
# The trap probe: the failure scenarios under the real run-time frame, run
# by this folder (Linux, Windows, other processors under qemu-user) and
# tests/mathemu/.  After each build its listing is kept beside it,
# PROBE.list (keep_listing.cmake), listed through the tree's
# emulator where it has one (the Windows trees', the other processors').
include(${CMAKE_CURRENT_LIST_DIR}/../support/support.cmake)
add_executable(trap_probe ${CMAKE_CURRENT_LIST_DIR}/trap_probe.cpp)
# Its memory manager is its own (marked): the real one is not linked.
target_link_libraries(trap_probe PRIVATE diffsweep_core diffsweep_platform ${SystemCalls}
                      ${KeyboardProbe})
if(DIFFSWEEP_STATIC)
  target_link_options(trap_probe PRIVATE -static)
endif()
add_custom_command(TARGET trap_probe POST_BUILD
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/keep_listing.cmake --
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:trap_probe>
  COMMENT "Keeping the trap probe's listing"
  VERBATIM)
