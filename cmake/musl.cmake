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
# x86-64 only: Debian's musl-dev:i386 cannot be installed beside
# gcc-multilib, which the 32-bit glibc build needs.
#
# musl-gcc is only gcc with the option -specs=<musl-gcc.specs>, and the same
# file serves g++: it replaces the header search path, the start files and
# the library path, and passes -nostdlib to the linker so that ld searches no
# system directory.  The g++ driver would still add -lstdc++ -lm, so the link
# runs with -nodefaultlibs and names musl's libc and libgcc itself.
set(DiffsweepMuslTriplet x86_64-linux-musl)

find_file(DIFFSWEEP_MUSL_GCC_FILE musl-gcc.specs
  PATHS /usr/lib/${DiffsweepMuslTriplet}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT DIFFSWEEP_MUSL_GCC_FILE)
  message(FATAL_ERROR "no /usr/lib/${DiffsweepMuslTriplet}/musl-gcc.specs: "
    "install musl-tools")
endif()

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

# What -nodefaultlibs took away, less libstdc++, libm (part of musl's libc.a)
# and libgcc_eh (the unwinder, for exceptions).  In the link rule rather than
# in CMAKE_CXX_STANDARD_LIBRARIES, which CMake's own compiler checks leave
# out.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> -Wl,--start-group -lc -lgcc -Wl,--end-group")

# find_package and find_library look under musl's directory only: a package
# of the build machine's (GoogleTest, say) would put glibc's and libstdc++'s
# headers beside musl's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/${DiffsweepMuslTriplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
