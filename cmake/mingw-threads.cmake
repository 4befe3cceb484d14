# SPDX-License-Identifier: MIT
# The MinGW-w64 thread model of both Windows toolchain files.  By default
# the compilers that Debian's alternatives system picks (the win32-thread
# ones): they build the shipped program.  DIFFSWEEP_MINGW_THREADS=posix
# picks the posix-thread ones, which GoogleTest needs: the unit suites'
# sub-build (tests/windows/unit_suites.cmake) asks for them.  MingwSuffix
# is the compilers' suffix: "", "-posix" or "-win32".
set(MingwTriple i686-w64-mingw32)
if(NOT DEFINED DIFFSWEEP_MINGW_THREADS OR DIFFSWEEP_MINGW_THREADS STREQUAL "")
  set(MingwSuffix "")
elseif(DIFFSWEEP_MINGW_THREADS MATCHES "^(posix|win32)$")
  set(MingwSuffix -${DIFFSWEEP_MINGW_THREADS})
else()
  message(FATAL_ERROR "DIFFSWEEP_MINGW_THREADS: '${DIFFSWEEP_MINGW_THREADS}'; "
                      "posix, win32 or empty (the alternatives' choice)")
endif()
# try_compile runs the toolchain file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIFFSWEEP_MINGW_THREADS)
