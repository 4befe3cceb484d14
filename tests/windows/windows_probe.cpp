// Failure scenarios of the Windows run-time frame that the portable trap
// probe cannot pose, named by the first argument.  Clean-ups mark what they
// see on standard output as they run, ahead of whatever the stream buffers.
#include <cstdio>
#include <cstring>

#include "platform/os.h"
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

// The state of the unit the clean-ups run on.
void ShowUnit(CleanupRecord*) {
  uint16_t control = 0, status = 0;
  asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control), "=m"(status));
  char text[32];
  std::snprintf(text, sizeof text, "[cw=%04X sw=%04X]", control, status);
  Mark(text);
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = char(depth);
  return Recurse(depth + 1) + frame[0];
}

CleanupRecord Cleanup = {nullptr, nullptr};

struct Scenario {
  const char* name;
  void (*release)(CleanupRecord*);
  void (*run)();
};

const Scenario Scenarios[] = {
    // The query writes to an address it cannot write to, with the key open.
    {"registry-query-raises", nullptr,
     [] {
       OsReadMachineRegistryValue("SOFTWARE\\diffsweep\\Runtime",
                                  "FPUMaskValue",
                                  reinterpret_cast<uint32_t*>(uintptr_t(16)));
     }},
    {"overflow-deep-clean-up", DeepRelease, [] { Recurse(0); }},
    {"divide-clean-up-unit", ShowUnit,
     [] { RoundToDouble(Unfolded(1.0L) / Unfolded(0.0L)); }},
    {"overflow-clean-up-unit", ShowUnit,
     [] { RoundToDouble(Unfolded(0x1p16000L) * Unfolded(0x1p16000L)); }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (const Scenario& scenario : Scenarios) {
    if (std::strcmp(scenario.name, argv[1]) != 0) continue;
    ConsoleFlag = true;
    StartRuntime();
    if (scenario.release != nullptr) {
      Cleanup.release = scenario.release;
      PushCleanup(&Cleanup);
    }
    PutBytes("complete line", 13);
    EndLine();
    scenario.run();
    PutBytes("after", 5);
    EndLine();
    EndProgram();
  }
  return 2;
}
