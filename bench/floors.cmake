# SPDX-License-Identifier: MIT
# The floors beside the static glibc one (floor_glibc, in CMakeLists.txt):
# the same floor.c linked statically with musl, the reference; write_exit,
# which has no C library at all; and exit_only, the empty program.  Included from
# bench/CMakeLists.txt after the table's bytes (table_bytes.h) and
# BenchOutput are defined.

# floor_musl is floor.c built as "musl-gcc -static" builds it: musl-gcc is
# gcc with the option -specs=<musl-gcc.specs>, given here directly.
include(${DiffsweepRoot}/cmake/find_musl_gcc.cmake)
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  message(FATAL_ERROR "bench: floor_musl and write_exit are x86-64 programs")
endif()

add_executable(floor_musl floor.c)
target_include_directories(floor_musl PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
# Once on each command, the compile and the link: a target's compile
# options do not reach its link.
target_compile_options(floor_musl PRIVATE
  -specs=${DIFFSWEEP_MUSL_GCC_FILE} -fno-pie -Wall -Wextra)
target_link_options(floor_musl PRIVATE
  -specs=${DIFFSWEEP_MUSL_GCC_FILE} -static -no-pie)

# Its own _start and two system calls: no C library, no start files, no
# libgcc.  No stack protector (there is no thread pointer to read it from).
# exit_only is the same program without the write: the cost of a process.
foreach(floor write_exit exit_only)
  add_executable(${floor} write_exit.c)
  target_include_directories(${floor} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  target_compile_options(${floor} PRIVATE
    -ffreestanding -fno-stack-protector -fno-pie -Wall -Wextra)
  target_link_options(${floor} PRIVATE -nostdlib -static -no-pie)
endforeach()
target_compile_definitions(exit_only PRIVATE EXIT_ONLY)

set_target_properties(floor_musl write_exit exit_only PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${BenchOutput})
