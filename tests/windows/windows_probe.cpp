// Failure scenarios of the Windows run-time frame that the portable trap
// probe cannot pose, named by the first argument.  Clean-ups mark what they
// see on standard output as they run, ahead of whatever the stream buffers.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "runtime/cleanup_chain.h"
#include "runtime/runtime.h"
#include "schemes/extended.h"

namespace {

void Mark(const char* text) {
  OsWrite(OsGetStdOutput(), text, uint32_t(std::strlen(text)));
}

// Needs far more stack than the one page the system keeps back by default
// after an overflow.
[[gnu::noinline]] void DeepRelease(CleanupRecord*) {
  volatile char frame[32 * 1024];
  for (std::size_t i = 0; i < sizeof frame; i += 256) frame[i] = char(i);
  Mark("[deep clean-up]");
}

// The state of the unit the clean-ups run on.  Bit 6 of the control word
// is reserved and reads as 1 whatever was loaded.
void ShowUnit(CleanupRecord*) {
  uint16_t control = 0, status = 0;
  asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control), "=m"(status));
  char text[32];
  std::snprintf(text, sizeof text, "[cw=%04X sw=%04X]", control & ~0x40,
                status);
  Mark(text);
}

void FaultingRelease(CleanupRecord*) {
  Mark("[faulting clean-up]");
  *static_cast<volatile int*>(nullptr) = 1;
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return Recurse(depth + 1) + frame[0];
}

struct Scenario {
  const char* name;
  void (*outerRelease)(CleanupRecord*);  // null: no clean-up
  void (*innerRelease)(CleanupRecord*);
  void (*run)();
};

const Scenario Scenarios[] = {
    // The query writes to an address it cannot write to, with the key open.
    {"registry-query-raises", nullptr, nullptr,
     [] {
       OsReadMachineRegistryValue("SOFTWARE\\diffsweep\\Runtime",
                                  "FPUMaskValue",
                                  reinterpret_cast<uint32_t*>(uintptr_t(16)));
     }},
    {"overflow-deep-clean-up", DeepRelease, nullptr, [] { Recurse(0); }},
    {"divide-clean-up-unit", ShowUnit, nullptr,
     [] { RoundToDouble(Unfolded(1.0L) / Unfolded(0.0L)); }},
    {"overflow-clean-up-unit", ShowUnit, nullptr,
     [] { RoundToDouble(Unfolded(0x1p16000L) * Unfolded(0x1p16000L)); }},
    // A fault inside the handler itself, while it runs the clean-ups.
    {"clean-up-faults", ShowUnit, FaultingRelease,
     [] { RoundToDouble(Unfolded(1.0L) / Unfolded(0.0L)); }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The whole program with a standard output that is no file: its type
  // cannot be determined.
  if (std::strcmp(argv[1], "table-output-not-a-file") == 0) {
    SetStdHandle(STD_OUTPUT_HANDLE, CreateEventA(nullptr, TRUE, FALSE, nullptr));
    MainBlock();
  }
  for (const Scenario& scenario : Scenarios) {
    if (std::strcmp(scenario.name, argv[1]) != 0) continue;
    ConsoleFlag = true;
    StartRuntime();
    CleanupRecord outer = {nullptr, scenario.outerRelease};
    CleanupRecord inner = {nullptr, scenario.innerRelease};
    if (outer.release != nullptr) PushCleanup(&outer);
    if (inner.release != nullptr) PushCleanup(&inner);
    PutBytes("complete line", 13);
    EndLine();
    scenario.run();
    PutBytes("after", 5);
    EndLine();
    EndProgram();
  }
  return 2;
}
