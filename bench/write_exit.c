// SPDX-License-Identifier: MIT
/* The floor below every C library: the table's 1,738 bytes in one write
   system call, then exit; no C library, no start files, nothing else.
   Built with -nostdlib -static (bench/floors.cmake).  x86-64 Linux only.
   Built with EXIT_ONLY defined, it is the empty program (exit_only): the
   exit alone, whose time is what starting and reaping any process costs
   the runner and the kernel. */
#include <asm/unistd.h>

#include "table_bytes.h"

#if !defined(__x86_64__) || !defined(__linux__)
#error "write_exit is for x86-64 Linux"
#endif

#ifndef EXIT_ONLY
/* The kernel's x86-64 system-call convention: number in rax, arguments in
   rdi, rsi, rdx; rcx and r11 are clobbered. */
static long SystemCall3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}
#endif

static __attribute__((noreturn)) void Exit(long status) {
  for (;;)
    __asm__ volatile("syscall" ::"a"((long)__NR_exit), "D"(status)
                     : "rcx", "r11", "memory");
}

/* The process's entry point.  It never returns and calls nothing that
   needs the stack aligned, so the kernel's entry stack serves as it is. */
__attribute__((noreturn, used)) void _start(void) {
#ifdef EXIT_ONLY
  Exit(0);
#else
  const long written =
      SystemCall3(__NR_write, 1, (long)TableBytes, (long)sizeof TableBytes);
  Exit(written == (long)sizeof TableBytes ? 0 : 1);
#endif
}
