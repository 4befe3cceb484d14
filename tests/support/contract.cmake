# SPDX-License-Identifier: MIT
# The C++ tests' contract.h, written at configure time into this tree from
# the one statement of the contract, contract.txt beside this file
# (contract.py reads the same file for Python): a constant in namespace contract for each
# fact, the file's "//" lines as comments.  Every target that the including
# directory defines from here on finds it as "contract.h".  A line that is
# neither a fact nor a comment stops the configuration with that line.
include_guard(DIRECTORY)

set(ContractFacts ${CMAKE_CURRENT_LIST_DIR}/contract.txt)
set(ContractHeader ${CMAKE_BINARY_DIR}/contract/contract.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ContractFacts})

file(READ ${ContractFacts} ContractText)
# Read as a list of lines, each ";" stands in for by a control character.
string(ASCII 1 Semicolon)
string(REPLACE ";" "${Semicolon}" ContractText "${ContractText}")
string(REGEX MATCHALL "[^\n]*\n" ContractLines "${ContractText}")
set(ContractCode "")
set(ContractLineNumber 0)
foreach(line IN LISTS ContractLines)
  math(EXPR ContractLineNumber "${ContractLineNumber} + 1")
  string(REGEX REPLACE "\n$" "" line "${line}")
  string(REPLACE "${Semicolon}" ";" line "${line}")
  if(line MATCHES "^#" OR line STREQUAL "")
    if(line STREQUAL "" AND NOT ContractCode STREQUAL "")
      string(APPEND ContractCode "\n")
    endif()
  elseif(line MATCHES "^//")
    string(APPEND ContractCode "${line}\n")
  elseif(line MATCHES "^([A-Za-z][A-Za-z0-9]*) +[A-Z][A-Z0-9_]* +text +(\"([^\"\\\\]|\\\\.)*\")$")
    string(APPEND ContractCode "inline constexpr char ${CMAKE_MATCH_1}[] = ${CMAKE_MATCH_2};\n")
  elseif(line MATCHES "^([A-Za-z][A-Za-z0-9]*) +[A-Z][A-Z0-9_]* +(int|uint16_t|uint32_t) +(0x[0-9A-Fa-f]+|[0-9]+)$")
    string(APPEND ContractCode
           "inline constexpr ${CMAKE_MATCH_2} ${CMAKE_MATCH_1} = ${CMAKE_MATCH_3};\n")
  else()
    message(FATAL_ERROR "${ContractFacts}:${ContractLineNumber}: neither a fact nor a "
                        "comment: ${line}")
  endif()
endforeach()

# Plain C headers only: the static musl-built trap probe includes it.
file(CONFIGURE OUTPUT ${ContractHeader} @ONLY CONTENT
"// SPDX-License-Identifier: MIT
// Written from tests/support/contract.txt by tests/support/contract.cmake:
// edit that file.
#pragma once

#include <stdint.h>

namespace contract {

${ContractCode}
}  // namespace contract
")
include_directories(${CMAKE_BINARY_DIR}/contract)
