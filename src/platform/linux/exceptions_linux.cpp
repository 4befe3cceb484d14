// SPDX-License-Identifier: MIT
// Processor exceptions on Linux: the synchronous fault signals are turned
// into the exception codes the frame maps to runtime errors, and handed to
// the outer handler on an alternate stack (so that a stack overflow can
// still be reported).
#include <signal.h>
#include <stdint.h>
#include <ucontext.h>

#include "../exception_codes.h"
#include "../large_storage.h"
#include "../os.h"
#include "fault_signals.h"
#include "kernel_signals.h"

namespace {

OsOuterHandler Handler = nullptr;

// Set once a fault signal has been handed to the handler, whose handling
// (the clean-ups, the report, the end of the process) does not return.
bool FaultBeingHandled = false;

// Room for the handler, the clean-ups and the report after an overflow, and
// for a second fault inside a clean-up, whose frame stacks below the first.
LARGE_STORAGE alignas(16) char AlternateStack[64 * 1024];

// A stack address near the top of the main thread's stack.
uintptr_t StackTop = 0;

// The exception of an x87 trap whose signal names none (the kernel's x87
// emulator, and a process that sends or injects the signal, give SI_KERNEL
// or SI_USER): the unmasked exception flags of the status word saved with
// the interrupted context, taken in the kernel's order for the hardware's
// traps; an invalid operation when none is pending.
// Elsewhere there is no x87 state, and such a signal counts as an invalid
// operation too.
uint32_t PendingX87Code([[maybe_unused]] const ucontext_t* context) {
#if defined(__x86_64__) || defined(__i386__)
  const auto* unit = context->uc_mcontext.fpregs;
  if (unit == nullptr) return StatusFloatInvalidOperation;
#if defined(__x86_64__)
  const uint16_t control = unit->cwd, status = unit->swd;  // the fxsave area
#else
  const uint16_t control = uint16_t(unit->cw), status = uint16_t(unit->sw);
#endif
  constexpr uint16_t Invalid = 0x01, Denormal = 0x02, DivideByZero = 0x04,
                     Overflow = 0x08, Underflow = 0x10, Precision = 0x20;
  const uint16_t pending = status & ~control;
  if (pending & Invalid) return StatusFloatInvalidOperation;  // stack faults too
  if (pending & DivideByZero) return StatusFloatDivideByZero;
  if (pending & Overflow) return StatusFloatOverflow;
  if (pending & (Underflow | Denormal)) return StatusFloatUnderflow;
  if (pending & Precision) return StatusFloatInexactResult;
#endif
  return StatusFloatInvalidOperation;
}

uint32_t FloatingPointCode(int code, const ucontext_t* context) {
  switch (code) {
    case FPE_FLTINV: return StatusFloatInvalidOperation;
    case FPE_FLTDIV: return StatusFloatDivideByZero;
    case FPE_FLTOVF: return StatusFloatOverflow;
    case FPE_FLTUND: return StatusFloatUnderflow;
    case FPE_FLTRES: return StatusFloatInexactResult;
    case FPE_INTDIV: return StatusIntegerDivideByZero;
    case FPE_INTOVF: return StatusIntegerOverflow;
    case FPE_FLTSUB: return StatusArrayBoundsExceeded;
    default: return PendingX87Code(context);
  }
}

// The interrupted context's instruction address and stack pointer, where
// each processor's Linux signal frame holds them.
#if defined(__x86_64__)
uintptr_t InstructionAddress(const mcontext_t& saved) { return uintptr_t(saved.gregs[REG_RIP]); }
uintptr_t StackPointer(const mcontext_t& saved) { return uintptr_t(saved.gregs[REG_RSP]); }
#elif defined(__i386__)
uintptr_t InstructionAddress(const mcontext_t& saved) { return uintptr_t(saved.gregs[REG_EIP]); }
uintptr_t StackPointer(const mcontext_t& saved) { return uintptr_t(saved.gregs[REG_ESP]); }
#elif defined(__aarch64__)
uintptr_t InstructionAddress(const mcontext_t& saved) { return uintptr_t(saved.pc); }
uintptr_t StackPointer(const mcontext_t& saved) { return uintptr_t(saved.sp); }
#elif defined(__riscv)
uintptr_t InstructionAddress(const mcontext_t& saved) { return uintptr_t(saved.__gregs[REG_PC]); }
uintptr_t StackPointer(const mcontext_t& saved) { return uintptr_t(saved.__gregs[REG_SP]); }
#elif defined(__s390x__)
uintptr_t InstructionAddress(const mcontext_t& saved) { return uintptr_t(saved.psw.addr); }
uintptr_t StackPointer(const mcontext_t& saved) { return uintptr_t(saved.gregs[15]); }
#elif defined(__powerpc64__)
// The kernel's register numbers: the next instruction (NIP) is 32, r1 the
// stack pointer.
uintptr_t InstructionAddress(const mcontext_t& saved) { return uintptr_t(saved.gp_regs[32]); }
uintptr_t StackPointer(const mcontext_t& saved) { return uintptr_t(saved.gp_regs[1]); }
#else
#error "exceptions_linux.cpp: where does this processor's signal frame hold its registers?"
#endif

bool IsStackOverflow(uintptr_t faultAddress, uintptr_t stackPointer) {
  // The faulting access lies at the stack pointer or just below it (a push,
  // a call, the probe of a new frame), somewhere below the stack's top.
  constexpr uintptr_t Reach = 64 * 1024;
  return faultAddress < StackTop && faultAddress + Reach >= stackPointer &&
         faultAddress <= stackPointer + Reach;
}

uint32_t ExceptionCode(int signal, const siginfo_t* info,
                       const ucontext_t* context) {
  switch (signal) {
    case SIGFPE:
      return FloatingPointCode(info->si_code, context);
    case SIGILL:
      return info->si_code == ILL_PRVOPC ? StatusPrivilegedInstruction
                                         : StatusIllegalInstruction;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? StatusDatatypeMisalignment
                                         : StatusInPageError;
    default:
      return IsStackOverflow(uintptr_t(info->si_addr),
                             StackPointer(context->uc_mcontext))
                 ? StatusStackOverflow
                 : StatusAccessViolation;
  }
}

KernelSignalSet FaultSignalSet() {
  KernelSignalSet faults = {};
  for (const int signal : FaultSignals) AddSignal(faults, signal);
  return faults;
}

// A signal that another process sent (kill, sigqueue, tgkill): no
// instruction of this process faulted.  The kernel's own codes are
// positive.
bool SentFromOutside(const siginfo_t* info) { return info->si_code <= 0; }

// Entered with the four fault signals blocked (the action's mask), so that
// none can nest on this frame before it has decided.
void OnFaultSignal(int signal, siginfo_t* info, void* rawContext) {
  // One sent from outside while a failure is being handled, or once the
  // handler is gone, returns at once: it neither replaces the failure nor
  // piles frames on the alternate stack, whatever the size of a burst.
  if (SentFromOutside(info) && (FaultBeingHandled || Handler == nullptr)) return;
  if (Handler == nullptr) {
    // Declined: the default action runs when the faulting instruction does.
    KernelRestoreDefault(signal);
    return;
  }
  FaultBeingHandled = true;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  // A fault inside the handling (in a clean-up, say) enters again, as on
  // Windows, instead of arriving blocked, which would kill the process
  // without a word; one sent from outside now returns at once.
  KernelUnblock(FaultSignalSet());
  const auto* context = static_cast<const ucontext_t*>(rawContext);
  Handler({ExceptionCode(signal, info, context),
           InstructionAddress(context->uc_mcontext), false});
  KernelRestoreDefault(signal);  // declined
}

}  // namespace

bool OsRegisterOuterHandler(OsOuterHandler handler) {
  int here = 0;
  StackTop = uintptr_t(&here);
  Handler = handler;

  stack_t alternate = {};
  alternate.ss_sp = AlternateStack;
  alternate.ss_size = sizeof AlternateStack;
  if (sigaltstack(&alternate, nullptr) != 0) return false;

  // A parent may hand over a mask that blocks them: a blocked fault signal
  // kills the process, whatever its handler.  They are unblocked first, all
  // in one call, and their handlers installed after: from that call on no
  // fault signal is blocked outside the handler's own first instructions,
  // and each handler is live as soon as it is in.  The other order would
  // leave, between the calls, handlers installed for signals still blocked,
  // under which a fault kills the process without a report.
  const KernelSignalSet faults = FaultSignalSet();
  if (!KernelUnblock(faults)) return false;

  // The handler runs with the fault signals blocked until it takes a fault
  // (see OnFaultSignal).  SA_RESTART: a write that one sent from outside
  // interrupts, and that returns at once, goes on instead of failing with
  // EINTR.
  for (const int signal : FaultSignals)
    if (!KernelInstallHandler(signal, OnFaultSignal,
                              SA_SIGINFO | SA_ONSTACK | SA_RESTART, faults))
      return false;
  return true;
}

void OsUnregisterOuterHandler() {
  // The signal handler stays installed but declines from now on: a fault
  // then takes the default action, with no system call spent here on the
  // way out of the process.
  Handler = nullptr;
}
