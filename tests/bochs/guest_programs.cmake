# SPDX-License-Identifier: MIT
# The programs of the emulated machines' initramfs, beside the program
# under test: the machine's /init and the x87 probe.  Static, since the
# initramfs holds no C library.  Built in the test tree for the Bochs
# machine, and 32-bit in the linux-i686 tree for the machine whose x87 is
# the kernel's emulator (tests/mathemu).
add_executable(bochs_guest_init ${CMAKE_CURRENT_LIST_DIR}/guest_init.cpp)
target_link_options(bochs_guest_init PRIVATE -static)
add_executable(x87_probe ${CMAKE_CURRENT_LIST_DIR}/x87_probe.cpp)
target_include_directories(x87_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(x87_probe PRIVATE diffsweep_core)  # ResetFpu
target_link_options(x87_probe PRIVATE -static)
