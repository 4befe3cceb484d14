# SPDX-License-Identifier: MIT
# Static programs on musl (Debian's musl-dev and musl-tools), compiled by g++.
#
# C and C++ sources see musl's headers and the compiler's own (stddef.h,
# float.h, stdint.h, ...) and no libstdc++ header: #include <cstdint> is a
# compile error.  Executables are linked statically, at a fixed address,
# against musl's libc.a and libgcc.a only: no libstdc++, no glibc object.
# C++ code is built without exceptions (throw is a compile error), without
# RTTI (typeid, dynamic_cast) and without thread-safe guards around
# function-local statics; operator new, the unwinder or anything else of
# libstdc++ is an undefined reference at link time.
#
# The preset release-musl uses it:  cmake --preset release-musl
#
# musl-gcc.specs (found by cmake/find_musl_gcc.cmake) replaces the header search path,
# the start files and the library path, and passes -nostdlib to the linker
# so that ld searches no system directory.  The g++ driver would still add
# -lstdc++ -lm, so the link runs with -nodefaultlibs and names musl's libc
# and libgcc itself.
include(${CMAKE_CURRENT_LIST_DIR}/find_musl_gcc.cmake)

# Marks the tree as the musl one, for the Debian package's files
# (cmake/packaging.cmake).  CMake reads this file into the top-level
# directory on every configure, so the mark is always there.
set(DIFFSWEEP_MUSL ON)

# Everything the program's correctness depends on goes with the compiler
# itself (CMake's "mandatory arguments"): a CMAKE_CXX_FLAGS or
# CMAKE_EXE_LINKER_FLAGS given on the command line cannot drop it.
# musl-gcc.specs may be named only once per command (a second reading fails).
# Link-only options are ignored when compiling.
set(DiffsweepMuslOptions
  -specs=${DIFFSWEEP_MUSL_GCC_FILE} -fno-pie -static -no-pie)
set(CMAKE_C_COMPILER gcc ${DiffsweepMuslOptions})
set(CMAKE_CXX_COMPILER g++ ${DiffsweepMuslOptions}
  -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics -nodefaultlibs)

# The layout of the program, for the pages a run touches, each one a page
# fault: headers, code and constants in one segment (noseparate-code), of
# which the kernel maps every cached page on the first fault (it maps up to
# 64 KiB around a faulting address, within one mapping), and no read-only
# part of the data segment (norelro: a static program has no relocation to
# protect after start), which would leave the start of .data on a page of
# its own.
set(DiffsweepMuslLayout "-Wl,-z,noseparate-code -Wl,-z,norelro")

# The link rule names what -nodefaultlibs took away, less libstdc++, libm
# (part of musl's libc.a) and libgcc_eh (the unwinder, for exceptions): in
# the rule rather than in CMAKE_CXX_STANDARD_LIBRARIES, which CMake's own
# compiler checks leave out.  The layout goes in the rule too, so that a
# tree configured before takes it as well.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> ${DiffsweepMuslLayout} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -Wl,--start-group -lc -lgcc -Wl,--end-group")

# find_package and find_library look under musl's directory only: a package
# of the build machine's (GoogleTest, say) would put glibc's and libstdc++'s
# headers beside musl's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/${DiffsweepMuslTriplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
