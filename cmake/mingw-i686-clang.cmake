# SPDX-License-Identifier: MIT
# 32-bit Windows console programs with clang++ as the compiler and the rest
# of Debian's MinGW-w64 cross toolchain (g++-mingw-w64-i686): its headers,
# its libstdc++, libgcc and CRT, and its binutils.  Linked as the gcc
# toolchain links: statically, for the console subsystem.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-threads.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MingwTriple})    # --target=i686-w64-mingw32
set(CMAKE_CXX_COMPILER_TARGET ${MingwTriple})
set(CMAKE_RC_COMPILER ${MingwTriple}-windres)
set(CMAKE_AR /usr/bin/${MingwTriple}-ar)
set(CMAKE_RANLIB /usr/bin/${MingwTriple}-ranlib)

# The mingw CRT and the Windows headers and import libraries.  As the sysroot
# it also keeps the host's /usr/include out of the search.
set(CMAKE_SYSROOT /usr/${MingwTriple})
set(CMAKE_FIND_ROOT_PATH /usr/${MingwTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# gcc's own directory, /usr/lib/gcc/i686-w64-mingw32/12-win32 or 12-posix:
# clang cannot read Debian's "12-win32" as a version, so it is asked of the
# gcc of the thread model chosen (by default the one the alternatives
# system picks, which the gcc toolchain builds with too; clang itself has
# no say).
execute_process(
  COMMAND ${MingwTriple}-gcc${MingwSuffix} -print-libgcc-file-name
  OUTPUT_VARIABLE MingwLibgcc OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE MingwLibgccStatus)
if(NOT MingwLibgccStatus EQUAL 0 OR NOT EXISTS "${MingwLibgcc}")
  message(FATAL_ERROR "${MingwTriple}-gcc${MingwSuffix} -print-libgcc-file-name: "
                      "'${MingwLibgcc}' (${MingwLibgccStatus})")
endif()
get_filename_component(MingwGccDir "${MingwLibgcc}" DIRECTORY)

# libstdc++'s headers, where gcc itself finds them.
set(CMAKE_CXX_FLAGS_INIT
    "-stdlib++-isystem ${MingwGccDir}/include/c++ -stdlib++-isystem ${MingwGccDir}/include/c++/${MingwTriple} -stdlib++-isystem ${MingwGccDir}/include/c++/backward")

# -B: gcc's crtbegin.o and crtend.o, which register the DWARF unwind tables
# with libgcc (the CRT's own pair are empty: no C++ exception could then be
# caught); -L: libstdc++, libgcc and libgcc_eh.  The binutils linker, not the
# host's; -static: every library statically; -mconsole: the console
# subsystem.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-B${MingwGccDir} -L${MingwGccDir} --ld-path=/usr/bin/${MingwTriple}-ld -static -static-libgcc -static-libstdc++ -mconsole")
# Under the posix thread model libgcc and libstdc++ call winpthread, which
# gcc's driver of that model links by itself and clang's only with -pthread.
if(MingwGccDir MATCHES "-posix$")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -pthread")
endif()
