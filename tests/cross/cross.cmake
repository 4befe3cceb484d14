# SPDX-License-Identifier: MIT
# The program on other processors (label cross): each cross-<processor>
# preset's static program and software trap probe (the x87 arithmetic in
# software), run under qemu-user: the table byte for byte, the output cases
# beside this machine's software build (soft-x87), and the software unit's
# trap scenarios.  Included by tests/release/CMakeLists.txt, whose
# add_preset_build and add_table_test it uses.
add_preset_build(soft-x87 diffsweep soft_trap_probe)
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
  add_test(NAME Cross.${processor}.traps
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/soft/soft_traps.py
                   ${PresetTrees}/${preset}/soft_trap_probe ${emulator})
  set_tests_properties(Cross.${processor}.traps PROPERTIES
    FIXTURES_REQUIRED preset.${preset} LABELS cross)
endforeach()
