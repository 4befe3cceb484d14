# SPDX-License-Identifier: MIT
# The program on other processors (label cross): each cross-<processor>
# preset's static program and trap probe (the x87 arithmetic in software),
# run under qemu-user: the table byte for byte, the output cases beside this
# machine's software build (soft-x87), and the trap probe's scenarios as
# Cross.<processor>.<Suite>.<scenario> on the platform qemu-soft
# (tests/traps/listing.py), by the listing of this tree's probe.  Included
# by tests/release/CMakeLists.txt, whose add_preset_build and
# add_table_test it uses.
include(${CMAKE_SOURCE_DIR}/tests/traps/traps.cmake)
set(CrossTrapTimeout 120)  # seconds; each run of a probe has 60 (scenario_run.py)
add_preset_build(soft-x87 diffsweep)
set(HostSoftProgram ${PresetTrees}/soft-x87/diffsweep)
foreach(processor aarch64 riscv64 s390x ppc64le)
  set(preset cross-${processor})
  find_program(DIFFSWEEP_QEMU_${processor} qemu-${processor}-static REQUIRED)
  set(emulator ${DIFFSWEEP_QEMU_${processor}})
  add_preset_build(${preset})
  add_table_test(Cross.${processor}.table ${preset} cross ${emulator})
  add_test(NAME Cross.${processor}.output-cases
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/cross/output_cases.py
                   ${HostSoftProgram} ${PresetTrees}/${preset}/diffsweep ${emulator})
  set_tests_properties(Cross.${processor}.output-cases PROPERTIES
    FIXTURES_REQUIRED "preset.${preset};preset.soft-x87" LABELS cross)
  add_trap_tests(qemu-soft ${PresetTrees}/${preset}/trap_probe PREFIX Cross.${processor}.
    LISTING_OF $<TARGET_FILE:trap_probe>
    PROPERTIES LABELS cross TIMEOUT ${CrossTrapTimeout} FIXTURES_REQUIRED preset.${preset}
    EMULATOR ${emulator})
endforeach()
