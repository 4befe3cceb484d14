# SPDX-License-Identifier: MIT
# Random rows against the exact model (random_rows.cpp, beside this file):
# the model is built for the host, whatever the tree targets, as a project
# of its own in <tree>/<the including folder>/exact-model, and add_random_rows adds
# one test for each routine it covers.
include(ExternalProject)
set(ExactModelTree ${CMAKE_CURRENT_BINARY_DIR}/exact-model)
ExternalProject_Add(exact_model
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${ExactModelTree}
  CMAKE_CACHE_ARGS -DCMAKE_BUILD_TYPE:STRING=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
set(RandomRows ${ExactModelTree}/random_rows)

# The routines, as random_rows names them.
set(RandomRowsRoutines
    CentralDiff2 CentralDiff4 CentralDiff8 GaussDiff ExtendedExp TestFunction)

# add_random_rows(PREFIX COMMAND ... [PROBE ...]): the test <PREFIX>.<routine>
# runs `COMMAND <routine> PROBE`, the suite's fixed seed; <PREFIX>Fresh.<routine>
# runs `COMMAND --fresh <routine> PROBE`, a new seed each time, under the label
# fresh-seeds alone, which the test presets leave out.
function(add_random_rows prefix)
  cmake_parse_arguments(PARSE_ARGV 1 rows "" "" "COMMAND;PROBE")
  foreach(routine IN LISTS RandomRowsRoutines)
    add_suite_test(${prefix}.${routine} ${rows_COMMAND} ${routine} ${rows_PROBE})
    add_test(NAME ${prefix}Fresh.${routine}
             COMMAND ${rows_COMMAND} --fresh ${routine} ${rows_PROBE})
    set_tests_properties(${prefix}Fresh.${routine} PROPERTIES LABELS fresh-seeds)
  endforeach()
endfunction()
