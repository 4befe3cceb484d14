# SPDX-License-Identifier: MIT
# Finds the musl compiler driver's option file: musl-gcc is only gcc with the
# option -specs=<musl-gcc.specs> (Debian's musl-tools), and the same file
# serves g++.  Included by the musl toolchain (cmake/musl.cmake) and by the
# benchmarks' musl floor (bench/floors.cmake); sets DIFFSWEEP_MUSL_GCC_FILE
# and DiffsweepMuslTriplet, or stops the configuration.
#
# x86-64 only: Debian's musl-dev:i386 cannot be installed beside
# gcc-multilib, which the 32-bit glibc build needs.
set(DiffsweepMuslTriplet x86_64-linux-musl)

find_file(DIFFSWEEP_MUSL_GCC_FILE musl-gcc.specs
  PATHS /usr/lib/${DiffsweepMuslTriplet}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT DIFFSWEEP_MUSL_GCC_FILE)
  message(FATAL_ERROR "no /usr/lib/${DiffsweepMuslTriplet}/musl-gcc.specs: "
    "install musl-tools (and musl-dev)")
endif()
