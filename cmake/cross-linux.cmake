# SPDX-License-Identifier: MIT
# Static Linux programs for another processor, compiled by Debian's cross
# compiler for it (g++-<triplet>) against its glibc, run here under
# qemu-user.  The preset names the triplet and QEMU's name of the processor:
#
#   DIFFSWEEP_CROSS_TRIPLET    aarch64-linux-gnu, s390x-linux-gnu, ...
#   DIFFSWEEP_CROSS_PROCESSOR  aarch64, s390x, ... (qemu-<processor>-static)
#
# The presets cross-aarch64, cross-riscv64, cross-s390x and cross-ppc64le use it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${DIFFSWEEP_CROSS_PROCESSOR})
set(CMAKE_CXX_COMPILER ${DIFFSWEEP_CROSS_TRIPLET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${DIFFSWEEP_CROSS_PROCESSOR}-static)

# Libraries and headers of the target only; tools of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DIFFSWEEP_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
