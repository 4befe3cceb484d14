// SPDX-License-Identifier: MIT
// The software unit's traps under the real run-time frame: each scenario
// starts the frame as the program does, registers a clean-up, and runs one
// operation out of a routine of its own.  Before it, the probe writes that
// routine's address to standard error ("site XXXXXXXX"), so that a driver
// can check the report's location against it; the clean-up writes
// "[clean-up]" there when it runs.  The table's scenarios run the main
// block's steps under another control word.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "runtime/cleanup_chain.h"
#include "report/run_sweep.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"

namespace {

volatile Double Sink;

[[gnu::noinline]] void DivideByZero() { Sink = RoundToDouble(Extended(1) / Extended(0)); }
[[gnu::noinline]] void SqrtOfMinusOne() { Sink = RoundToDouble(X87Sqrt(Extended(-1))); }
[[gnu::noinline]] void OverflowingStore() {
  Sink = RoundToDouble(ExtendedConstant(IntegerBit, 1024 - 63));  // 2^1024
}
[[gnu::noinline]] void OverflowingProduct() {
  const Extended big = ExtendedConstant(IntegerBit, 16000 - 63);
  Sink = RoundToDouble(big * big);
}
[[gnu::noinline]] void RoundingNaN() {
  Sink = Double(RoundToInt64(ExtendedInfinity - ExtendedInfinity));
}
[[gnu::noinline]] void Inexact() { Sink = RoundToDouble(Extended(1) / Extended(3)); }
// A store as the routine's last step: its call stays a call, located here.
Double Stored;
[[gnu::noinline]] void OverflowingLastStore() {
  StoreRounded(Stored, ExtendedConstant(IntegerBit, 1024 - 63));
}
// Faults the processor reports by a signal, through the Linux layer's
// handler: a store to no memory, located at the faulting instruction, and
// a recursion past the stack's end, reported from the alternate stack.
int* volatile Nowhere = nullptr;
[[gnu::noinline]] void AccessViolation() { *Nowhere = 1; }
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return Recurse(depth + 1) + frame[0];
}
[[gnu::noinline]] void StackOverflow() { Sink = Recurse(0); }
// The main block's steps after the start-up: the whole table.
[[gnu::noinline]] void Table() {
  GaussCutoffWide = ComputeGaussCutoffWide();
  RunSweep();
}

struct Scenario {
  const char* name;
  uint16_t controlWord;
  void (*run)();
};

const Scenario Scenarios[] = {
    {"divide-by-zero", StandardControlWord, DivideByZero},
    {"sqrt-of-minus-one", StandardControlWord, SqrtOfMinusOne},
    {"overflowing-store", StandardControlWord, OverflowingStore},
    {"overflowing-product", StandardControlWord, OverflowingProduct},
    {"rounding-nan", StandardControlWord, RoundingNaN},
    {"overflowing-last-store", StandardControlWord, OverflowingLastStore},
    {"inexact-masked", StandardControlWord, Inexact},
    {"inexact-live", 0x1300, Inexact},
    {"divide-by-zero-masked", 0x133F, DivideByZero},
    {"access-violation", StandardControlWord, AccessViolation},
    {"stack-overflow", StandardControlWord, StackOverflow},
    // The whole table with every trap masked, and with every trap live
    // (the first inexact result ends the run before any line).
    {"table-133F", 0x133F, Table},
    {"table-1300", 0x1300, Table},
};

void WriteError(const char* text) { (void)!write(2, text, strlen(text)); }

void Release(CleanupRecord*) { WriteError("[clean-up]\n"); }

}  // namespace

int main(int argc, char** argv) {
  for (const Scenario& s : Scenarios) {
    if (argc != 2 || strcmp(argv[1], s.name) != 0) continue;
    // The report on standard output, as the program's.
    Frame.ConsoleFlag = true;
    Frame.DefaultControlWord = s.controlWord;
    StartRuntime();
    CleanupRecord record = {nullptr, Release};
    PushCleanup(&record);
    char site[32];
    snprintf(site, sizeof site, "site %08lX\n", (unsigned long)(uintptr_t)s.run);
    WriteError(site);
    s.run();
    PopCleanup(&record);
    EndProgram();
  }
  WriteError("usage: soft_trap_probe SCENARIO\n");
  return 2;
}
