// Processor exceptions on POSIX: the synchronous fault signals are turned
// into the Windows exception codes the frame maps to runtime errors, and
// handed to the outer handler on an alternate stack (so that a stack
// overflow can still be reported).
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "../os.h"

namespace {

constexpr uint32_t AccessViolation = 0xC0000005;
constexpr uint32_t DatatypeMisalignment = 0x80000002;
constexpr uint32_t InPageError = 0xC0000006;
constexpr uint32_t IllegalInstruction = 0xC000001D;
constexpr uint32_t ArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t FloatDivideByZero = 0xC000008E;
constexpr uint32_t FloatInexactResult = 0xC000008F;
constexpr uint32_t FloatInvalidOperation = 0xC0000090;
constexpr uint32_t FloatOverflow = 0xC0000091;
constexpr uint32_t FloatUnderflow = 0xC0000093;
constexpr uint32_t IntegerDivideByZero = 0xC0000094;
constexpr uint32_t IntegerOverflow = 0xC0000095;
constexpr uint32_t PrivilegedInstruction = 0xC0000096;
constexpr uint32_t StackOverflow = 0xC00000FD;

constexpr int FaultSignals[] = {SIGFPE, SIGSEGV, SIGILL, SIGBUS};

OsOuterHandler Handler = nullptr;

// Room for the handler, the clean-ups and the report after an overflow.
alignas(16) char AlternateStack[64 * 1024];

// A stack address near the top of the main thread's stack.
uintptr_t StackTop = 0;

uint32_t FloatingPointCode(int code) {
  switch (code) {
    case FPE_FLTINV: return FloatInvalidOperation;
    case FPE_FLTDIV: return FloatDivideByZero;
    case FPE_FLTOVF: return FloatOverflow;
    case FPE_FLTUND: return FloatUnderflow;
    case FPE_FLTRES: return FloatInexactResult;
    case FPE_INTDIV: return IntegerDivideByZero;
    case FPE_INTOVF: return IntegerOverflow;
    case FPE_FLTSUB: return ArrayBoundsExceeded;
    default: return FloatInvalidOperation;
  }
}

#if defined(__x86_64__)
constexpr int InstructionRegister = REG_RIP, StackRegister = REG_RSP;
#else
constexpr int InstructionRegister = REG_EIP, StackRegister = REG_ESP;
#endif

uintptr_t Register(const ucontext_t* context, int index) {
  return uintptr_t(context->uc_mcontext.gregs[index]);
}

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
      return FloatingPointCode(info->si_code);
    case SIGILL:
      return info->si_code == ILL_PRVOPC ? PrivilegedInstruction
                                         : IllegalInstruction;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? DatatypeMisalignment : InPageError;
    default:
      return IsStackOverflow(uintptr_t(info->si_addr), Register(context, StackRegister))
                 ? StackOverflow
                 : AccessViolation;
  }
}

void OnFaultSignal(int signal, siginfo_t* info, void* rawContext) {
  const auto* context = static_cast<const ucontext_t*>(rawContext);
  const OsExceptionRecord record = {ExceptionCode(signal, info, context),
                                    Register(context, InstructionRegister),
                                    false};
  if (Handler != nullptr &&
      Handler(record) == OsDisposition::ContinueExecution)
    return;
  // Declined: the default action runs when the faulting instruction does.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void OsRegisterOuterHandler(OsOuterHandler handler) {
  int here = 0;
  StackTop = uintptr_t(&here);
  Handler = handler;

  stack_t alternate = {};
  alternate.ss_sp = AlternateStack;
  alternate.ss_size = sizeof AlternateStack;
  sigaltstack(&alternate, nullptr);

  struct sigaction action = {};
  action.sa_sigaction = OnFaultSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : FaultSignals) sigaction(signal, &action, nullptr);
}

void OsUnregisterOuterHandler() {
  // The signal handler stays installed but declines from now on: a fault
  // then takes the default action, with no system call spent here on the
  // way out of the process.
  Handler = nullptr;
}

bool OsUnhandledExceptionFilter(const OsExceptionRecord&) {
  return true;  // no debugger hand-off here: the program reports it
}
