// SPDX-License-Identifier: MIT
// Runs one scenario under the real run-time frame, named by its first
// argument, and owns the table of those scenarios: `trap_probe --list`
// prints each as "name<TAB>exit status<TAB>kind<TAB>pattern<TAB>properties",
// the pattern a regular expression (ECMAScript and Python alike), so that
// the Linux, the Windows, the x87 emulator's and the software build's tests
// run the same table; tests/traps/listing.py is its one reader.  Of kind
// "output" the pattern matches the whole of standard output; of kind
// "table" (the whole program under another control word) standard output
// less the storage markers is the table, and the markers alone match the
// pattern.
// The properties are words joined by commas, "-" for none; the reader
// selects a scenario's runs by them (PropertyWords below), never by name.
//
// Every scenario writes "complete line" and a line end through the stream,
// then runs; one that ends normally writes "after" and a line end.  The
// storage of the estimators is counted here: each request and release is
// marked on standard output as it happens, ahead of whatever the stream
// still buffers, and so is each clean-up that a scenario registers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/syscall.h>
#endif

#include "platform/os.h"
#include "report/run_sweep.h"
#include "report_pattern.h"
#include "report/std_out_text.h"
#include "runtime/cleanup_chain.h"
#include "runtime/memory.h"
#include "runtime/memory_manager.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"
#if defined(DIFFSWEEP_SOFT_X87)
#include "x87/soft/soft_unit.h"
#endif

// Where the probe's own code may run x86 instructions (idivl, ud2, hlt):
// on an x86 processor; and where also the x87 unit's own (its register
// stack, its control and status words): there, when the build's arithmetic
// is the unit's and not the software unit's.
#if defined(__i386__) || defined(__x86_64__)
#define PROBE_HAS_X86 1
#if !defined(DIFFSWEEP_SOFT_X87)
#define PROBE_HAS_X87 1
#endif
#endif

namespace {

using namespace contract;  // the expected exit statuses

int Allocations = 0;
int FailingAllocation = 0;  // from 1; 0: none fails
int Releases = 0;
int FaultingReleaseCall = 0;  // from 1, as the one below; 0: none
int RefusedReleaseCall = 0;
void* LiveBlocks[4] = {};

void Mark(const char* text) {
  OsWrite(OsGetStdOutput(), text, uint32_t(strlen(text)));
}

void PutText(const char* text) { PutBytes(text, int32_t(strlen(text))); }

// A value as the table writes it, after "=".
void Show(Extended value) {
  PutText("=");
  PutReal(value, ErrorWidth);
}

// Marks each call in the stream, so that the calls made before a trap show.
Double MarkedExp(Double x) {
  PutText("f ");
  return TestFunction(x);
}

int TrapAfterCalls = 0;

// Divides by zero on its TrapAfterCalls-th call.
Double TrappingFunction(Double x) {
  PutText("f ");
  if (--TrapAfterCalls == 0) return RoundToDouble(1 / (Extended(x) - x));
  return TestFunction(x);
}

// f with one value planted at up to two points (name a point twice for
// one), exp elsewhere.
struct PlantedValue {
  Double at[2];
  Double value;
};
PlantedValue Planted = {};

Double PlantedFunction(Double x) {
  PutText("f ");
  for (const Double point : Planted.at)
    if (x == point) return Planted.value;
  return TestFunction(x);
}

// D(e) * (x - 1): every central scheme differentiates it at 1 to D(e)
// exactly, so their relative errors are exactly zero.
Double ExactSlope(Double x) {
  return RoundToDouble(Extended(TestFunction(1.0)) * (Extended(x) - 1));
}

void WriteLineThree(int32_t k, const Extended errors[SweepColumnCount]) {
  if (k == 3) WriteSweepLine(k, errors);
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return Recurse(depth + 1) + frame[0];
}

#if defined(__linux__)
// Each call touches the far end of a 16 KiB frame below its own before the
// stack pointer moves there, as a stack probe does: where the stack ends,
// the fault lands 16 KiB below the stack pointer, never right beside it.
// (Linux's frame tells an overflow by that distance; Windows reports one
// itself, by its guard page.)
[[gnu::noinline]] int RecurseProbingFarBelow(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  static_cast<volatile char*>(__builtin_frame_address(0))[-16 * 1024] = char(depth);
  return RecurseProbingFarBelow(depth + 1) + frame[0];
}
#endif

// Each of these is a routine of its own whose operation meets the
// condition: a trap is located inside it (ShowLocation below).
const Extended Huge = ExtendedConstant(IntegerBit, 16000 - 63);  // 2^16000
const Extended BeyondDouble = ExtendedConstant(IntegerBit, 1024 - 63);  // 2^1024
const Double NaN = __builtin_nan("");
void DivideByZero() { RoundToDouble(Unfolded(Extended(1)) / Unfolded(Extended(0))); }
void Overflow() { RoundToDouble(Unfolded(Huge) * Unfolded(Huge)); }
void InfinityMinusInfinity() {
  RoundToDouble(Unfolded(ExtendedInfinity) - Unfolded(ExtendedInfinity));
}
void SquareRootOfMinusOne() { RoundToDouble(X87Sqrt(Unfolded(Extended(-1)))); }
void OverflowingStore() { RoundToDouble(Unfolded(BeyondDouble)); }
// The store as the routine's last step, which a compiler could make a jump.
Double Stored;
void OverflowingLastStore() { StoreRounded(Stored, Unfolded(BeyondDouble)); }
void IntegerStoreOfNaN() { X87StoreInt64(Unfolded(Extended(NaN))); }
void OneThird() { RoundToDouble(Unfolded(Extended(1)) / Unfolded(Extended(3))); }

void InvalidOperation() { ExtendedExp(ExtendedInfinity); }
void AccessViolation() { *static_cast<volatile int*>(nullptr) = 1; }

#if PROBE_HAS_X86
// The integer unit's own division, in assembly: a C++ division by zero
// would be undefined, and the sanitizers' build would catch it first.
void IntegerDivideByZero() {
  int dividend = 1;
  const int divisor = 0;
  asm volatile("cltd\n\tidivl %1" : "+a"(dividend) : "r"(divisor) : "edx", "cc");
}
#endif

#if PROBE_HAS_X87
// Nine values onto the eight registers of the x87 stack: a stack fault,
// which the unit reports as an invalid operation.
void X87StackOverflow() {
  asm volatile(
      "fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\t"
      "fld1" DIFFSWEEP_SURFACE_TRAP ::: "memory");
}
#endif

// A later step of a run that overwrites the stack below it, as any deeper
// call does, and then divides by zero.  A clean-up record left behind in
// the frames it overwrites would be run from overwritten memory.
[[gnu::noinline]] void DivideByZeroInADeepStep() {
  volatile char frame[8 * 1024];
  for (size_t i = 0; i < sizeof frame; ++i) frame[i] = char(0xA5);
  DivideByZero();
}

#if defined(__linux__)
// A read of a mapped page that lies beyond the end of its (empty) file:
// SIGBUS.
void BusError() {
  FILE* const file = tmpfile();
  if (file == nullptr) abort();
  const auto* page = static_cast<const volatile char*>(
      mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0));
  if (page == MAP_FAILED) abort();
  (void)page[0];
}
#endif

#if defined(__linux__) && PROBE_HAS_X87
// A division by zero left pending (unmasked, not yet trapped) across a
// system call of its own, getppid, where strace's `-e inject` can raise
// SIGFPE with no floating-point code; without a signal there, the FSTP
// after the call traps.  One block, so that no x87 instruction of the
// compiler's runs in between.
void DivisionPendingAtSystemCall() {
  static const double zero = 0;
  long number = __NR_getppid;
#if defined(__x86_64__)
  asm volatile("fld1\n\tfdivl %[zero]\n\tsyscall\n\tfstp %%st(0)"
               : "+a"(number) : [zero] "m"(zero) : "rcx", "r11", "memory");
#else
  asm volatile("fld1\n\tfdivl %[zero]\n\tint $0x80\n\tfstp %%st(0)"
               : "+a"(number) : [zero] "m"(zero) : "memory");
#endif
}
#endif

// Clean-ups that a scenario registers around its run.
void ShowUnit(CleanupRecord*) {
  // The unit the clean-ups run on.  Bit 6 of the control word is reserved
  // and reads as 1 whatever was loaded.
#if PROBE_HAS_X87
  uint16_t control = 0, status = 0;
  asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control), "=m"(status));
#else
  // The software unit's: its status word holds the exception flags alone.
  const uint16_t control = SoftUnit.control, status = SoftUnit.flags;
#endif
  char text[32];
  snprintf(text, sizeof text, "[cw=%04X sw=%04X]", control & ~0x40, status);
  Mark(text);
}

void DividingRelease(CleanupRecord*) {
  Mark("[dividing clean-up]");
  DivideByZero();
}

void FaultingRelease(CleanupRecord*) {
  Mark("[faulting clean-up]");
  AccessViolation();
}

// Needs far more stack than is left after an overflow.
[[gnu::noinline]] void DeepRelease(CleanupRecord*) {
  volatile char frame[32 * 1024];
  for (size_t i = 0; i < sizeof frame; i += 256) frame[i] = char(i);
  Mark("[deep clean-up]");
}

const Double Infinity = __builtin_inf();

// What the stream holds when a scenario starts.
#define LINE "complete line\\r\\n"
// The markers of one Gaussian estimate, and of a sweep: two per line.
#define GAUSS_MARKS "\\[request\\]\\[request\\]\\[release\\]\\[release\\]"
#define SWEEP_MARKS "(" GAUSS_MARKS "){46}"
static_assert(2 * TableLines == 46);
// The calls of f by one Gaussian estimate with the tight cut-off.
#define TIGHT_WINDOW "(f ){43}"
static_assert(TightWindowSamples == 43);
// A number as the table writes it.
#define NUMBER " [0-9]\\.[0-9]{3}E[-+][0-9]{4}"
// What ShowUnit marks for a unit reset to the program's control word.
#define UNIT "\\[cw=1332 sw=0000\\]"
static_assert(ProgramControlWord == 0x1332);
// What ShowLocation marks for a failure inside the scenario's routine.
#define LOCATED "\\[located in its routine\\]"

// The properties of a scenario, by which the reader of the listing selects
// its runs.
enum Property : unsigned {
  // It needs strace around the probe, raising SIGFPE (code SI_KERNEL) at
  // the scenario's system call of its own, getppid: a platform without
  // strace leaves the scenario out.
  NeedsStrace = 1,
  // It is meaningful only when the parent starts the probe with the fault
  // signals blocked: a driver runs it only so.
  NeedsSignalMask = 2,
  // It also runs with the fault signals blocked by the parent, and must
  // end as listed all the same (a blocked fault signal would kill the
  // process without a report).
  BlockedSignals = 4,
  // Its own code, not only the program's arithmetic, relies on the x87
  // unit: its register stack, or an exception it leaves pending.  A build
  // whose arithmetic is the software unit's lists it with no way to run it
  // (OnX87).
  NeedsX87 = 8,
  // It meets what only Linux has: a fault signal of its own (SIGBUS), the
  // Linux frame's own test of a stack overflow, a system call of its own.
  // Every build lists it; only a Linux build can run it (OnLinux).
  NeedsLinux = 16,
  // Its own code runs x86 instructions (idivl, ud2, hlt): a build for
  // another processor lists it with no way to run it (OnX86).
  NeedsX86 = 32,
};

const struct {
  Property property;
  const char* word;
} PropertyWords[] = {
    {NeedsStrace, "needs-strace"},
    {NeedsSignalMask, "needs-signal-mask"},
    {BlockedSignals, "blocked-signals"},
    {NeedsX87, "needs-x87"},
    {NeedsLinux, "needs-linux"},
    {NeedsX86, "needs-x86"},
};

// The run of a scenario that needs Linux: none elsewhere.
#if defined(__linux__)
#define OnLinux(run) run
#else
#define OnLinux(run) nullptr
#endif
// The run of a scenario whose own code runs x86 instructions, and of one
// that needs the x87 unit: none elsewhere.
#if PROBE_HAS_X86
#define OnX86(run) run
#else
#define OnX86(run) nullptr
#endif
#if PROBE_HAS_X87
#define OnX87(run) run
#else
#define OnX87(run) nullptr
#endif

struct Scenario {
  const char* name;
  int status;
  // Standard output up to the report, or up to "after" for status 0.
  const char* output;
  void (*run)();
  void (*outerRelease)(CleanupRecord*) = nullptr;  // clean-ups around the run
  void (*innerRelease)(CleanupRecord*) = nullptr;
  unsigned properties = 0;
  uint16_t controlWord = ProgramControlWord;  // loaded as the run starts
};

// The scenario that runs, for its clean-ups.
const Scenario* Running = nullptr;

// The run's failure must be located inside the scenario's own routine, a
// few instructions long, which met the condition: at the instruction
// after the call of the software operation, at the unit's instruction, or
// at the faulting one.
constexpr uintptr_t RoutineReach = 256;  // bytes

void ShowLocation(CleanupRecord*) {
  const auto start = reinterpret_cast<uintptr_t>(Running->run);
  if (Frame.ErrorLocation >= start && Frame.ErrorLocation < start + RoutineReach) {
    Mark("[located in its routine]");
    return;
  }
  char text[80];
  snprintf(text, sizeof text, "[located at %08lX, not in its routine at %08lX]",
           static_cast<unsigned long>(Frame.ErrorLocation), static_cast<unsigned long>(start));
  Mark(text);
}

const Scenario Scenarios[] = {
    // Traps of the estimators and their building blocks.  The central
    // schemes sample f before their final 0/0.
    {"central2-h-zero", InvalidOperationError, LINE "f f ",
     [] { CentralDiff2(MarkedExp, 1.0, 0.0); }},
    {"central4-h-zero", InvalidOperationError, LINE "f f f f ",
     [] { CentralDiff4(MarkedExp, 1.0, 0.0); }},
    {"central8-h-zero", InvalidOperationError, LINE "f f f f f f f f ",
     [] { CentralDiff8(MarkedExp, 1.0, 0.0); }},
    // exp(inf) meets inf - inf in the first call of f.
    {"central8-h-infinite", InvalidOperationError, LINE "f ",
     [] { CentralDiff8(MarkedExp, 1.0, Infinity); }},
    {"central2-overflowing-point", FloatOverflowError, LINE,
     [] { CentralDiff2(MarkedExp, 1e308, 1e308); }},
    // GaussDiff traps before any array exists.
    {"gauss-h-zero", InvalidOperationError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, 0.0, GaussCutoffTight); }},
    {"gauss-h-infinite", InvalidOperationError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, Infinity, GaussCutoffTight); }},
    {"gauss-h-nan", InvalidOperationError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, NaN, GaussCutoffTight); }},
    {"gauss-eps-zero", DivisionByZeroError, LINE, [] { GaussDiff(MarkedExp, 1.0, 0.5, 0.0); }},
    {"gauss-eps-negative-zero", DivisionByZeroError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, 0.5, -0.0); }},
    {"gauss-eps-infinite", DivisionByZeroError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, 0.5, Infinity); }},
    {"gauss-eps-negative-infinite", DivisionByZeroError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, 0.5, -Infinity); }},
    {"gauss-eps-negative", InvalidOperationError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, 0.5, -0.5); }},
    {"gauss-eps-above-one", InvalidOperationError, LINE,
     [] { GaussDiff(MarkedExp, 1.0, 0.5, 2.0); }},
    {"gauss-eps-nan", InvalidOperationError, LINE, [] { GaussDiff(MarkedExp, 1.0, 0.5, NaN); }},
    {"exp-infinite", InvalidOperationError, LINE, [] { ExtendedExp(Infinity); }},
    {"exp-negative-infinite", InvalidOperationError, LINE, [] { ExtendedExp(-Infinity); }},
    {"exp-overflow", FloatOverflowError, LINE, [] { ExtendedExp(Extended(11357.0)); }},
    {"test-function-overflow", FloatOverflowError, LINE, [] { TestFunction(710.0); }},
    {"round-nan", InvalidOperationError, LINE, [] { RoundToInt64(NaN); }},
    {"round-out-of-range", InvalidOperationError, LINE,
     [] { RoundToInt64(ExtendedConstant(IntegerBit, 0)); }},  // 2^63
    // f traps on its fifth call, after both arrays exist: they are released
    // before the report.
    {"gauss-trap-in-function", DivisionByZeroError,
     GAUSS_MARKS LINE "f f f f f ",
     [] { TrapAfterCalls = 5; GaussDiff(TrappingFunction, 1.0, 0.5, GaussCutoffTight); },
     nullptr, nullptr, BlockedSignals},
    // A trap after a GaussDiff call that returned normally: that call's
    // arrays were released as it returned, and its clean-up is gone with
    // it, so nothing is released twice and the storage balances.  In a
    // deeper step that overwrites the returned call's frame, and in the
    // next call, which traps in f after its own arrays exist.
    {"gauss-returned-then-trap-in-a-deep-step", DivisionByZeroError,
     GAUSS_MARKS LINE TIGHT_WINDOW,
     [] {
       GaussDiff(MarkedExp, 1.0, 0.5, GaussCutoffTight);
       DivideByZeroInADeepStep();
     }},
    {"gauss-returned-then-trap-in-the-next-call", DivisionByZeroError,
     GAUSS_MARKS GAUSS_MARKS LINE TIGHT_WINDOW "(f ){5}",
     [] {
       TrapAfterCalls = TightWindowSamples + 5;
       GaussDiff(TrappingFunction, 1.0, 0.5, GaussCutoffTight);
       GaussDiff(TrappingFunction, 1.0, 0.5, GaussCutoffTight);
     }},
    // GaussDiff's other failures after both arrays exist, each released
    // before the report.  The window of x = -1.7e308, h = 1e307 with the
    // wide cut-off still fits (W = 1.26e308, k = 13; the tight one's W,
    // 2.1e308, would overflow in the window, before the requests), but its
    // first point, D(-13 * h + x) = D(-3.0e308), overflows where it is
    // formed: after both requests, before any call of f (no "f ").
    {"gauss-overflowing-point", FloatOverflowError, GAUSS_MARKS LINE,
     [] { GaussDiff(MarkedExp, -1.7e308, 1e307, ComputeGaussCutoffWide()); }},
    // The sums, after all the samples (x = 1, h = 0.5, sigma = 1, so
    // u = (1 - a) / 1).  f = inf at x itself: the term's v * u is inf * +0.
    {"gauss-infinity-times-zero", InvalidOperationError, GAUSS_MARKS LINE TIGHT_WINDOW,
     [] {
       Planted = {{1.0, 1.0}, Infinity};
       GaussDiff(PlantedFunction, 1.0, 0.5, GaussCutoffTight);
     }},
    // f = inf at x - h and x + h: the first term is +inf (u = 0.5), the sum
    // -inf; the second is -inf (u = -0.5), and sum - term is -inf - -inf.
    {"gauss-infinity-minus-infinity", InvalidOperationError, GAUSS_MARKS LINE TIGHT_WINDOW,
     [] {
       Planted = {{0.5, 1.5}, Infinity};
       GaussDiff(PlantedFunction, 1.0, 0.5, GaussCutoffTight);
     }},
    // f = DBL_MAX at x - 2h and x - h: the terms are exp(-1/2) * DBL_MAX
    // (u = 1) and exp(-1/8) * DBL_MAX / 2 (u = 0.5), finite in extended;
    // their sum, about -1.05 * DBL_MAX, overflows in its store to Double.
    {"gauss-overflowing-sum", FloatOverflowError, GAUSS_MARKS LINE TIGHT_WINDOW,
     [] {
       Planted = {{0.0, 0.5}, DBL_MAX};
       GaussDiff(PlantedFunction, 1.0, 0.5, GaussCutoffTight);
     }},
    // Other processor exceptions, at least one for each fault signal the
    // Linux frame handles (SIGFPE above and here, SIGSEGV, SIGILL, SIGBUS).
    {"integer-division-by-zero", DivisionByZeroError, LINE, OnX86(IntegerDivideByZero),
     nullptr, nullptr, NeedsX86},
    {"x87-register-stack-overflow", InvalidOperationError, LINE, OnX87(X87StackOverflow),
     nullptr, nullptr, NeedsX87},
    {"segmentation-fault", AccessViolationError, LINE, AccessViolation, nullptr, nullptr,
     BlockedSignals},
    // An illegal instruction's code is not among the mapped ones.
    {"illegal-instruction", UnknownExceptionError, LINE, OnX86([] { asm volatile("ud2"); }),
     nullptr, nullptr, BlockedSignals | NeedsX86},
    // Linux reports a privileged instruction as a general-protection fault
    // (SIGSEGV), which the frame can only take for an access violation.
#if defined(_WIN32)
    {"privileged-instruction", PrivilegedInstructionError, LINE,
     OnX86([] { asm volatile("hlt"); }), nullptr, nullptr, NeedsX86},
#else
    {"privileged-instruction", AccessViolationError, LINE, OnX86([] { asm volatile("hlt"); }),
     nullptr, nullptr, NeedsX86},
#endif
    // A mapped page beyond its file's end (SIGBUS): a code not mapped.
    {"bus-error", UnknownExceptionError, LINE, OnLinux(BusError), nullptr, nullptr,
     BlockedSignals | NeedsLinux},
    {"stack-overflow", StackOverflowError, LINE, [] { Recurse(0); }, nullptr, nullptr,
     BlockedSignals},
    {"stack-overflow-fault-far-below-the-stack-pointer", StackOverflowError, LINE,
     OnLinux([] { RecurseProbingFarBelow(0); }), nullptr, nullptr, NeedsLinux},
    // A division by zero pending at a system call, where strace raises
    // SIGFPE with no floating-point code (as the kernel's x87 emulator
    // does): the unit's pending exception is the one reported.
    {"division-pending-at-system-call", DivisionByZeroError, LINE,
     OnLinux(OnX87(DivisionPendingAtSystemCall)), nullptr, nullptr,
     NeedsStrace | NeedsX87 | NeedsLinux},

    // No trap under the program's control word: quiet NaNs propagate,
    // results below the range become denormals or zero.
    {"central2-x-nan", 0, LINE "f f =         Nan",
     [] { Show(CentralDiff2(MarkedExp, NaN, 0.5)); }},
    {"central4-x-nan", 0, LINE "f f f f =         Nan",
     [] { Show(CentralDiff4(MarkedExp, NaN, 0.5)); }},
    {"central8-x-nan", 0, LINE "f f f f f f f f =         Nan",
     [] { Show(CentralDiff8(MarkedExp, NaN, 0.5)); }},
    {"central2-h-nan", 0, LINE "f f =         Nan",
     [] { Show(CentralDiff2(MarkedExp, 1.0, NaN)); }},
    {"central4-h-nan", 0, LINE "f f f f =         Nan",
     [] { Show(CentralDiff4(MarkedExp, 1.0, NaN)); }},
    {"central8-h-nan", 0, LINE "f f f f f f f f =         Nan",
     [] { Show(CentralDiff8(MarkedExp, 1.0, NaN)); }},
    // A NaN point still samples the whole window.
    {"gauss-x-nan", 0,
     GAUSS_MARKS LINE TIGHT_WINDOW "=         Nan",
     [] { Show(GaussDiff(MarkedExp, NaN, 0.5, GaussCutoffTight)); }},
    {"exp-nan", 0, LINE "=         Nan", [] { Show(ExtendedExp(NaN)); }},
    // exp(-745.13) is half the smallest denormal.  The texts are those of
    // exp(x) to 40 digits (mpmath), rounded as the table rounds.
    {"test-function-zero-below-range", 0, LINE "= 0\\.000E\\+0000",
     [] { Show(TestFunction(-745.2)); }},
    {"test-function-smallest-denormal", 0, LINE "= 4\\.941E-0324",
     [] { Show(TestFunction(-745.1)); }},
    {"test-function-denormal", 0, LINE "= 2\\.032E-0313", [] { Show(TestFunction(-720.0)); }},
    {"test-function-largest-denormals", 0, LINE "= 2\\.006E-0308",
     [] { Show(TestFunction(-708.5)); }},
    // The window around the tolerance exp(-1/32) = 0.96923323...: one
    // sample at x itself just above it (the estimate is +0), three below.
    {"gauss-one-sample-above-tolerance", 0,
     GAUSS_MARKS LINE "f = 0\\.000E\\+0000",
     [] { Show(GaussDiff(MarkedExp, 1.0, 0.25, 0.969234)); }},
    {"gauss-three-samples-below-tolerance", 0,
     GAUSS_MARKS LINE "f f f =" NUMBER,
     [] { Show(GaussDiff(MarkedExp, 1.0, 0.25, 0.969232)); }},
    // Relative errors of exactly zero in a line of the table: the central
    // columns of line 3 for a function whose slope is D(e).
    {"zero-errors-in-a-line", 0,
     SWEEP_MARKS LINE "  0\\.000E\\+0000  0\\.000E\\+0000  0\\.000E\\+0000 " NUMBER
     " " NUMBER
     "  2\\^\\(-3\\)\\r\\n",
     [] {
       GaussCutoffWide = ComputeGaussCutoffWide();
       SweepLines(ExactSlope, WriteLineThree);
     }},

    // Run-time checks end the run at once, without clean-ups.
    {"gauss-second-request-fails", OutOfMemoryError, "\\[request\\]" LINE,
     [] { FailingAllocation = 2; GaussDiff(MarkedExp, 1.0, 0.5, GaussCutoffTight); }},
    {"negative-array-length", RangeCheckError, LINE, [] { NewZeroedDoubles(-1); }},
    {"array-length-beyond-32-bits", RangeCheckError, LINE,
     [] { NewZeroedDoubles(INT32_MAX / 8 + 1); }},
    {"release-refused", InvalidPointerError, LINE, [] {
       static Double notAnArray[2];
       ReleaseDoubles(notAnArray);
     }},

    // Clean-ups run on a reset unit.  A trap inside a clean-up ends the
    // clean-ups (the outer one, which would show the unit, does not run)
    // and the first trap is the one reported.
    {"clean-up-unit-after-division", DivisionByZeroError, UNIT LINE, DivideByZero,
     ShowUnit},
    {"clean-up-unit-after-overflow", FloatOverflowError, UNIT LINE, Overflow, ShowUnit},
    {"clean-up-divides-after-trap", InvalidOperationError,
     "\\[dividing clean-up\\]" LINE, InvalidOperation, ShowUnit, DividingRelease},
    {"clean-up-faults-after-trap", DivisionByZeroError,
     "\\[faulting clean-up\\]" LINE, DivideByZero, ShowUnit, FaultingRelease,
     BlockedSignals},
    {"clean-up-divides-after-fault", AccessViolationError,
     "\\[dividing clean-up\\]" LINE, AccessViolation, ShowUnit, DividingRelease},
    // GaussDiff's invalid operation (f = inf at x, as above), and then its
    // clean-up's first release faults inside ReleaseDoubles, or is
    // refused: neither is reported, and the second array is not released.
    {"gauss-trap-then-fault-in-release", InvalidOperationError,
     "\\[request\\]\\[request\\]" LINE "(f ){43}",
     [] {
       FaultingReleaseCall = 1;
       Planted = {{1.0, 1.0}, Infinity};
       GaussDiff(PlantedFunction, 1.0, 0.5, GaussCutoffTight);
     }},
    {"gauss-trap-then-release-refused", InvalidOperationError,
     "\\[request\\]\\[request\\]" LINE "(f ){43}",
     [] {
       RefusedReleaseCall = 1;
       Planted = {{1.0, 1.0}, Infinity};
       GaussDiff(PlantedFunction, 1.0, 0.5, GaussCutoffTight);
     }},
    // A clean-up that needs 32 KiB of stack after a stack overflow.
    {"deep-clean-up-after-stack-overflow", StackOverflowError, "\\[deep clean-up\\]" LINE,
     [] { Recurse(0); }, DeepRelease},

    // Each condition of the unit's operations in a routine of its own: the
    // failure is located in it, also where the operation is the routine's
    // last step, and so is an access violation, at the faulting
    // instruction.  Under other control words: a live precision trap ends
    // the run, a masked division by zero gives infinity and the run ends
    // normally, its clean-up not run (it would mark the output).
    {"located-division-by-zero", DivisionByZeroError, LOCATED LINE, DivideByZero,
     ShowLocation},
    {"located-overflowing-product", FloatOverflowError, LOCATED LINE, Overflow, ShowLocation},
    {"located-infinity-minus-infinity", InvalidOperationError, LOCATED LINE,
     InfinityMinusInfinity, ShowLocation},
    {"located-square-root-of-minus-one", InvalidOperationError, LOCATED LINE,
     SquareRootOfMinusOne, ShowLocation},
    {"located-overflowing-store", FloatOverflowError, LOCATED LINE, OverflowingStore,
     ShowLocation},
    {"located-overflowing-last-store", FloatOverflowError, LOCATED LINE, OverflowingLastStore,
     ShowLocation},
    {"located-integer-store-of-nan", InvalidOperationError, LOCATED LINE, IntegerStoreOfNaN,
     ShowLocation},
    {"located-access-violation", AccessViolationError, LOCATED LINE, AccessViolation,
     ShowLocation},
    {"located-inexact-quotient-precision-live", InvalidOperationError, LOCATED LINE, OneThird,
     ShowLocation, nullptr, 0, 0x1300},
    {"division-by-zero-masked", 0, LINE "=        \\+Inf",
     [] { Show(Unfolded(Extended(1)) / Unfolded(Extended(0))); }, ShowLocation, nullptr, 0,
     0x133F},
};

// The whole program under another control word than its own.
struct ControlWordRun {
  const char* name;
  uint16_t controlWord;
  int status;
};

const ControlWordRun ControlWordRuns[] = {
    // Every trap masked: the same table.
    {"table-133F", 0x133F, 0},
    // The precision trap live: the first inexact result, in the wide
    // cut-off before the sweep, ends the run before any line.
    {"table-1300", 0x1300, InvalidOperationError},
};

// The properties column: the words joined by commas, or "-".
void PrintProperties(unsigned properties) {
  const char* separator = "\t";
  for (const auto& p : PropertyWords) {
    if ((properties & p.property) == 0) continue;
    printf("%s%s", separator, p.word);
    separator = ",";
  }
  printf("%s\n", properties == 0 ? "\t-" : "");
}

void List() {
  for (const Scenario& s : Scenarios) {
    printf("%s\t%d\toutput\t%s", s.name, s.status, s.output);
    printf("%s", s.status == 0 ? "after\\r\\n" : ReportPattern(s.status).text);
    PrintProperties(s.properties);
  }
  for (const ControlWordRun& run : ControlWordRuns) {
    if (run.status == 0)
      printf("%s\t0\ttable\t" SWEEP_MARKS, run.name);
    else
      printf("%s\t%d\toutput\t%s", run.name, run.status, ReportPattern(run.status).text);
    PrintProperties(0);
  }
}

#undef OnLinux
#undef OnX86
#undef OnX87
#undef LOCATED
#undef LINE
#undef GAUSS_MARKS
#undef SWEEP_MARKS
#undef NUMBER
#undef UNIT

[[noreturn]] void Run(const Scenario& scenario) {
  Frame.ConsoleFlag = true;
  Running = &scenario;
  Frame.DefaultControlWord = scenario.controlWord;
  StartRuntime();
  CleanupRecord outer = {nullptr, scenario.outerRelease};
  CleanupRecord inner = {nullptr, scenario.innerRelease};
  if (outer.release != nullptr) PushCleanup(&outer);
  if (inner.release != nullptr) PushCleanup(&inner);
  PutText("complete line");
  EndLine();
  scenario.run();
  PutText("after");
  EndLine();
  EndProgram();
}

}  // namespace

// The memory manager of the probe, linked in place of the real one
// (diffsweep_memory, which this build does not link): the C library's heap,
// every request and release marked, and a release of anything it did not
// hand out refused.
void* RequestBlock(size_t bytes) {
  if (++Allocations == FailingAllocation) return nullptr;
  Mark("[request]");
  void* block = calloc(1, bytes);
  for (void*& slot : LiveBlocks)
    if (slot == nullptr) return slot = block;
  abort();  // more live blocks than any scenario holds
}

bool ReleaseBlock(void* block) {
  ++Releases;
  if (Releases == FaultingReleaseCall) AccessViolation();
  if (Releases == RefusedReleaseCall) return false;
  for (void*& slot : LiveBlocks) {
    if (slot != block) continue;
    Mark("[release]");
    // The block leaves the list before it is freed: a fault inside free
    // cannot leave it there for ReleaseAllBlocks to free again.
    slot = nullptr;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    free(block);
    return true;
  }
  return false;
}

// At termination, unmarked: the run's output is complete by then.
void ReleaseAllBlocks() {
  for (void*& slot : LiveBlocks) {
    free(slot);
    slot = nullptr;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (strcmp(argv[1], "--list") == 0) {
    List();
    return 0;
  }
  for (const ControlWordRun& run : ControlWordRuns) {
    if (strcmp(run.name, argv[1]) != 0) continue;
    Frame.DefaultControlWord = run.controlWord;
    MainBlock();
  }
  for (const Scenario& scenario : Scenarios)
    if (strcmp(scenario.name, argv[1]) == 0 && scenario.run != nullptr) Run(scenario);
  return 2;  // no such scenario, or none this build can run
}
