// Runs one failure scenario under the real run-time frame, named by its
// first argument.  The storage of the estimators is counted here: each
// request and release is marked on standard output as it happens, ahead of
// whatever the stream still buffers.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/os.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"

namespace {

int Allocations = 0;
int FailingAllocation = 0;  // from 1; 0: none fails

void Mark(const char* text) {
  OsWrite(OsGetStdOutput(), text, uint32_t(std::strlen(text)));
}

void PutText(const char* text) { PutBytes(text, int32_t(std::strlen(text))); }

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

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return Recurse(depth + 1) + frame[0];
}

const Double Infinity = std::numeric_limits<Double>::infinity();
const Double NaN = std::numeric_limits<Double>::quiet_NaN();

struct Scenario {
  const char* name;
  void (*run)();
};

const Scenario Scenarios[] = {
    {"central2-h-zero", [] { CentralDiff2(MarkedExp, 1.0, 0.0); }},
    {"central4-h-zero", [] { CentralDiff4(MarkedExp, 1.0, 0.0); }},
    {"central8-h-zero", [] { CentralDiff8(MarkedExp, 1.0, 0.0); }},
    {"central8-h-infinite", [] { CentralDiff8(MarkedExp, 1.0, Infinity); }},
    {"central2-overflowing-point", [] { CentralDiff2(MarkedExp, 1e308, 1e308); }},
    {"gauss-h-zero", [] { GaussDiff(MarkedExp, 1.0, 0.0, 1e-25); }},
    {"gauss-h-infinite", [] { GaussDiff(MarkedExp, 1.0, Infinity, 1e-25); }},
    {"gauss-h-nan", [] { GaussDiff(MarkedExp, 1.0, NaN, 1e-25); }},
    {"gauss-eps-zero", [] { GaussDiff(MarkedExp, 1.0, 0.5, 0.0); }},
    {"gauss-eps-negative-zero", [] { GaussDiff(MarkedExp, 1.0, 0.5, -0.0); }},
    {"gauss-eps-infinite", [] { GaussDiff(MarkedExp, 1.0, 0.5, Infinity); }},
    {"gauss-eps-negative-infinite", [] { GaussDiff(MarkedExp, 1.0, 0.5, -Infinity); }},
    {"gauss-eps-negative", [] { GaussDiff(MarkedExp, 1.0, 0.5, -0.5); }},
    {"gauss-eps-above-one", [] { GaussDiff(MarkedExp, 1.0, 0.5, 2.0); }},
    {"gauss-eps-nan", [] { GaussDiff(MarkedExp, 1.0, 0.5, NaN); }},
    {"exp-infinite", [] { ExtendedExp(Infinity); }},
    {"exp-negative-infinite", [] { ExtendedExp(-Infinity); }},
    {"exp-overflow", [] { ExtendedExp(11357.0L); }},
    {"test-function-overflow", [] { TestFunction(710.0); }},
    {"round-nan", [] { RoundToInt64(NaN); }},
    {"round-out-of-range", [] { RoundToInt64(0x1p63L); }},
    {"central-quiet-nan", [] { CentralDiff8(MarkedExp, NaN, 0.5); }},
    {"gauss-trap-in-function",
     [] { TrapAfterCalls = 5; GaussDiff(TrappingFunction, 1.0, 0.5, 1e-25); }},
    {"gauss-second-request-fails",
     [] { FailingAllocation = 2; GaussDiff(MarkedExp, 1.0, 0.5, 1e-25); }},
    {"segmentation-fault", [] { *static_cast<volatile int*>(nullptr) = 1; }},
    {"illegal-instruction", [] { asm volatile("ud2"); }},
    {"stack-overflow", [] { Recurse(0); }},
};

}  // namespace

void* OsAllocateZeroed(std::size_t bytes) {
  if (++Allocations == FailingAllocation) return nullptr;
  Mark("[request]");
  return std::calloc(1, bytes);
}

bool OsRelease(void* block) {
  Mark("[release]");
  std::free(block);
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The whole program under a given control word.
  if (std::strncmp(argv[1], "table-", 6) == 0) {
    DefaultControlWord = uint16_t(std::strtoul(argv[1] + 6, nullptr, 16));
    MainBlock();
  }
  for (const Scenario& scenario : Scenarios) {
    if (std::strcmp(scenario.name, argv[1]) != 0) continue;
    ConsoleFlag = true;
    StartRuntime();
    PutText("complete line");
    EndLine();
    scenario.run();
    PutText("after");
    EndLine();
    EndProgram();
  }
  return 2;
}
