# SPDX-License-Identifier: MIT
# The tests' shared support, this folder: every target that the including
# directory defines from here on finds its headers by name ("fake_os.h",
# "table_fixture.h", ...), and the contract's generated "contract.h"
# (contract.cmake).
include_guard(DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/contract.cmake)
include_directories(${CMAKE_CURRENT_LIST_DIR})
