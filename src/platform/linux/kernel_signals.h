// SPDX-License-Identifier: MIT
// Signal handlers and the signal mask set through the kernel's own system
// calls, rt_sigaction and rt_sigprocmask.  On x86 Linux (64- and 32-bit)
// handlers go in in the layout the kernel reads there, not through the C
// library's sigaction(): that may spend system calls of its own on every
// start (musl's first handler costs an extra rt_sigprocmask), and
// installing a handler takes nothing but the kernel's structure and a
// return path from the handler.  On other processors, whose structure and
// return path differ from one to the next, the C library's sigaction()
// installs them.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

// A set of signals as the kernel reads it: one bit per signal
// 1 .. 64, signal s at bit s - 1.
struct KernelSignalSet {
  static constexpr int WordBits = 8 * sizeof(unsigned long);
  static constexpr int SignalCount = 64;
  unsigned long words[SignalCount / WordBits];
};

inline void AddSignal(KernelSignalSet& set, int signal) {
  const int bit = signal - 1;
  set.words[bit / KernelSignalSet::WordBits] |=
      1ul << (bit % KernelSignalSet::WordBits);
}

inline bool HasSignal(const KernelSignalSet& set, int signal) {
  const int bit = signal - 1;
  return (set.words[bit / KernelSignalSet::WordBits] >>
          (bit % KernelSignalSet::WordBits) & 1) != 0;
}

using KernelSignalHandler = void (*)(int signal, siginfo_t* info, void* context);

#if defined(__x86_64__) || defined(__i386__)
// The argument of rt_sigaction on x86, in the kernel's order.
struct KernelSignalAction {
  KernelSignalHandler handler;  // null: the default action (SIG_DFL is 0)
  unsigned long flags;          // SA_... of <signal.h>, the kernel's values
  void (*restorer)();
  KernelSignalSet mask;         // blocked while the handler runs
};

// The kernel's flag that `restorer` is where a handler returns to; x86-64
// has no other return path.
inline constexpr unsigned long KernelRestorerFlag = 0x04000000;

#define DIFFSWEEP_TEXT_OF(token) #token
#define DIFFSWEEP_NUMBER_TEXT(macro) DIFFSWEEP_TEXT_OF(macro)

// Where a handler returns to: the rt_sigreturn system call, which restores
// the interrupted context from the frame the kernel left on the stack
// (just above the return address the handler's RET has taken).  Naked: a
// prologue would move the stack pointer off that frame.
[[gnu::naked]] inline void ReturnFromSignalHandler() {
#if defined(__x86_64__)
  asm("movq $" DIFFSWEEP_NUMBER_TEXT(SYS_rt_sigreturn) ", %rax\n\t"
      "syscall");
#else
  asm("movl $" DIFFSWEEP_NUMBER_TEXT(SYS_rt_sigreturn) ", %eax\n\t"
      "int $0x80");
#endif
}

#undef DIFFSWEEP_NUMBER_TEXT
#undef DIFFSWEEP_TEXT_OF

// Installs `handler` for `signal` with `flags`, `blocked` added to the
// thread's blocked set while it runs; false when the kernel refused.
inline bool KernelInstallHandler(int signal, KernelSignalHandler handler,
                                 unsigned long flags,
                                 const KernelSignalSet& blocked) {
  const KernelSignalAction action = {handler, flags | KernelRestorerFlag,
                                     ReturnFromSignalHandler, blocked};
  return syscall(SYS_rt_sigaction, signal, &action, nullptr,
                 sizeof action.mask) == 0;
}

// The default action for `signal` again.
inline void KernelRestoreDefault(int signal) {
  const KernelSignalAction action = {};
  syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask);
}

#else

// The same two, through the C library.
inline bool KernelInstallHandler(int signal, KernelSignalHandler handler,
                                 unsigned long flags,
                                 const KernelSignalSet& blocked) {
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = int(flags);
  sigemptyset(&action.sa_mask);
  for (int other = 1; other <= KernelSignalSet::SignalCount; ++other)
    if (HasSignal(blocked, other)) sigaddset(&action.sa_mask, other);
  return sigaction(signal, &action, nullptr) == 0;
}

inline void KernelRestoreDefault(int signal) {
  const struct sigaction action = {};  // SIG_DFL
  sigaction(signal, &action, nullptr);
}

#endif

// Removes `signals` from the thread's blocked set; false when the kernel
// refused.
inline bool KernelUnblock(const KernelSignalSet& signals) {
  return syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &signals, nullptr,
                 sizeof signals) == 0;
}
