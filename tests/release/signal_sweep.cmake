# SPDX-License-Identifier: MIT
# SignalSweep.<build>.<case>: a fault signal at every instruction of the
# way out of a run (signal_sweep.cpp), for the release program and
# the static musl one, and each build's trap probe (this tree's own is the
# release configuration).  Label signal-sweep.
include(${CMAKE_SOURCE_DIR}/tests/support/support.cmake)
add_executable(signal_sweep ${CMAKE_CURRENT_LIST_DIR}/signal_sweep.cpp
                            ${CMAKE_SOURCE_DIR}/tests/support/table_fixture.cpp)
target_compile_definitions(signal_sweep PRIVATE DIFFSWEEP_TABLE="${TableFixture}")

# name|output|file-size limit|program (diffsweep or probe)|probe scenario
set(SweepCases
  "file|file|0|diffsweep|"
  "dev-full|/dev/full|0|diffsweep|"
  "file-size-1700|file|1700|diffsweep|"
  "trap|file|0|probe|gauss-trap-in-function"
  "trap-then-fault-in-release|file|0|probe|gauss-trap-then-fault-in-release"
  "memory-request-fails|file|0|probe|gauss-second-request-fails")
set(SweepProbe.release $<TARGET_FILE:trap_probe>)
set(SweepProbe.release-musl ${PresetTrees}/release-musl/trap_probe)
foreach(build release release-musl)
  foreach(entry IN LISTS SweepCases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 output)
    list(GET fields 2 limit)
    list(GET fields 3 program)
    list(GET fields 4 scenario)
    if(program STREQUAL "probe")
      set(program ${SweepProbe.${build}})
    else()
      set(program ${PresetTrees}/${build}/diffsweep)
    endif()
    add_test(NAME SignalSweep.${build}.${name}
             COMMAND signal_sweep ${output} ${limit} ${program} ${scenario})
    set_tests_properties(SignalSweep.${build}.${name} PROPERTIES
      LABELS signal-sweep FIXTURES_REQUIRED preset.${build} TIMEOUT 300
      SKIP_RETURN_CODE ${SkipStatus})
  endforeach()
endforeach()
