// SPDX-License-Identifier: MIT
// Where large zero-initialised storage of which a run touches little goes:
// the memory manager's zone (a clean run uses its first kilobyte) and the
// alternate signal stack (untouched unless a fault arrives).
//
// In .lbss, which the linker places after every .bss, the C library's too,
// so that the small variables every run writes share their pages instead of
// lying on both sides of 80 KiB: each page a run touches is a page fault.
// GCC marks .lbss zero-filled on x86-64 only; clang, and GCC for i386,
// would write its zeros into the file, so there the storage stays in .bss.
#pragma once

#if defined(__ELF__) && defined(__x86_64__) && !defined(__clang__)
#define LARGE_STORAGE [[gnu::section(".lbss")]]
#else
#define LARGE_STORAGE
#endif
