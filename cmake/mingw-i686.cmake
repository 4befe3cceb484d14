# SPDX-License-Identifier: MIT
# 32-bit Windows console programs with Debian's MinGW-w64 cross compiler
# (g++-mingw-w64-i686).  Everything is linked statically, so the program
# needs no MinGW DLL beside it: only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-threads.cmake)
set(CMAKE_C_COMPILER ${MingwTriple}-gcc${MingwSuffix})
set(CMAKE_CXX_COMPILER ${MingwTriple}-g++${MingwSuffix})
set(CMAKE_RC_COMPILER ${MingwTriple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static also takes in winpthread when the compiler uses the posix thread
# model; -mconsole: the console subsystem.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -mconsole")
