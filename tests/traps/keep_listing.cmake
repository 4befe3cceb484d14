# SPDX-License-Identifier: MIT
# cmake -P keep_listing.cmake -- [EMULATOR...] PROBE
#
# Keeps what `PROBE --list` prints (run through EMULATOR when given) in
# PROBE.list, where tests/traps/listing.py reads it: written under a
# temporary name and renamed, so that no reader meets half a listing.  A
# probe that fails to list, or writes to standard error, fails the build
# with its output; the listing's lines themselves are checked by the tests.
set(command "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
list(LENGTH command words)
if(words EQUAL 0)
  message(FATAL_ERROR "usage: cmake -P keep_listing.cmake -- [EMULATOR...] PROBE")
endif()
list(GET command -1 probe)
execute_process(COMMAND ${command} --list OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${command} --list: status ${status}, standard error:\n${errors}")
endif()
file(WRITE "${probe}.list.new" "${listing}")
file(RENAME "${probe}.list.new" "${probe}.list")
