# SPDX-License-Identifier: MIT
# cmake -D Program=PATH [-D Emulator=PATH] -D Fixture=PATH -D Output=PATH
#       -P table_matches.cmake
#
# Runs the program (under the emulator, when one is named) with standard
# output into the file Output, and fails unless it exits with status 0,
# writes nothing to standard error and prints the fixture byte for byte.
set(command ${Program})
if(Emulator)
  set(command ${Emulator} ${Program})
endif()
execute_process(COMMAND ${command}
  INPUT_FILE /dev/null OUTPUT_FILE ${Output} ERROR_VARIABLE errors
  RESULT_VARIABLE status)
string(JOIN " " shown ${command})

set(problems "")
if(NOT status STREQUAL "0")
  list(APPEND problems "exit status ${status}")
endif()
if(NOT errors STREQUAL "")
  list(APPEND problems "standard error: ${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${Output} ${Fixture}
  RESULT_VARIABLE differs)
if(differs)
  # The first line that differs, as both hold it.
  file(STRINGS ${Output} got)
  file(STRINGS ${Fixture} expected)
  list(LENGTH got gotLines)
  list(LENGTH expected expectedLines)
  set(where "${gotLines} lines where the table has ${expectedLines}")
  foreach(index RANGE 0 ${expectedLines})
    if(index EQUAL gotLines OR index EQUAL expectedLines)
      break()
    endif()
    list(GET got ${index} gotLine)
    list(GET expected ${index} expectedLine)
    if(NOT gotLine STREQUAL expectedLine)
      set(where "line ${index}:\n  printed ${gotLine}\n  table   ${expectedLine}")
      break()
    endif()
  endforeach()
  list(APPEND problems "the output differs from ${Fixture}, ${where}")
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${shown}:\n${text}")
endif()
file(SIZE ${Output} bytes)
message(STATUS "${shown}: table identical (${bytes} bytes), exit status 0")
