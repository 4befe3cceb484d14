// SPDX-License-Identifier: MIT
// Processor exceptions on Windows reach the outer handler through the
// process's top-level exception filter.  StartRuntime, which registers the
// handler, returns to the main block, so a frame-based registration in its
// stack frame would dangle; and a vectored handler would see first-chance
// exceptions that inner handlers are about to take.  The top-level filter
// sees only the exceptions that no frame handler took, which is the outer
// handler's part.
//
// The handler runs on a fiber of its own, on the same thread.  After a stack
// overflow the thread's stack has only the last page or so left, too little
// for the clean-ups, the report and the exit (SetThreadStackGuarantee would
// enlarge that remnant on Windows, but Wine does not honour it).  And a fault
// inside the handler, in a clean-up say, is then dispatched from the fiber's
// own frames: nested inside the first dispatch, it would pass over the frame
// that is running the filter and find no handler at all.
#include <windows.h>

#include "../os.h"

namespace {

OsOuterHandler Handler = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER PreviousFilter = nullptr;

void* ThreadFiber = nullptr;   // the main thread's own stack
void* HandlerFiber = nullptr;  // the handler's stack; null: none was had
bool OnHandlerFiber = false;
OsExceptionRecord PendingRecord = {};

// Committed when the fiber is made, so the handler never waits for stack.
constexpr SIZE_T HandlerStackSize = 64 * 1024;
// Room on the overflowed stack for the system's dispatch up to the filter.
constexpr ULONG DispatchReserve = 16 * 1024;

void WINAPI RunHandler(void*) {
  for (;;) {
    OnHandlerFiber = true;
    Handler(PendingRecord);
    OnHandlerFiber = false;
    SwitchToFiber(ThreadFiber);  // declined: back to the filter
  }
}

LONG WINAPI OuterFilter(EXCEPTION_POINTERS* pointers) {
  // An x87 trap leaves its exception flags pending: cleared at once, so that
  // no floating-point instruction on the way to the frame's own reset of the
  // unit raises the trap a second time.
  asm volatile("fnclex");
  if (Handler == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD* exception = pointers->ExceptionRecord;
  const OsExceptionRecord record = {
      uint32_t(exception->ExceptionCode),
      reinterpret_cast<uintptr_t>(exception->ExceptionAddress),
      (exception->ExceptionFlags &
       (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0};
  if (HandlerFiber == nullptr || OnHandlerFiber) {
    // No fiber, or an exception inside the handler itself: run it here.
    Handler(record);
  } else {
    PendingRecord = record;
    SwitchToFiber(HandlerFiber);
  }
  // Declined: the system's default course (a debugger, or the end of the
  // process with the exception's code).
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool OsRegisterOuterHandler(OsOuterHandler handler) {
  // Nothing here fails the registration: without the fiber the handler
  // runs on the faulting thread's stack, and the filter always goes in.
  Handler = handler;
  ThreadFiber = ConvertThreadToFiber(nullptr);
  if (ThreadFiber != nullptr)
    HandlerFiber = CreateFiber(HandlerStackSize, RunHandler, nullptr);
  ULONG reserve = DispatchReserve;
  SetThreadStackGuarantee(&reserve);
  PreviousFilter = SetUnhandledExceptionFilter(OuterFilter);
  return true;
}

void OsUnregisterOuterHandler() {
  SetUnhandledExceptionFilter(PreviousFilter);
  Handler = nullptr;
}
