// SPDX-License-Identifier: MIT
// Failure scenarios of the Windows run-time frame that the portable trap
// probe cannot pose, named by the first argument.
#include <windows.h>

#include <string.h>

#include "contract.h"
#include "platform/os.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "runtime/runtime.h"
#include "x87/instructions.h"

namespace {

struct Scenario {
  const char* name;
  void (*run)();
};

const Scenario Scenarios[] = {
    // The query writes to an address it cannot write to, with the key open.
    {"registry-query-raises",
     [] {
       OsReadMachineRegistryValue(contract::MaskKeyPath, contract::MaskValueName,
                                  reinterpret_cast<uint32_t*>(uintptr_t(16)));
     }},
    // The value read, then at once a division by zero traps: its dispatch
    // must find nothing of the read's left behind.
    {"registry-read-then-trap",
     [] {
       uint32_t value = 0;
       OsReadMachineRegistryValue(contract::MaskKeyPath, contract::MaskValueName, &value);
       volatile Double zero = 0;
       RoundToDouble(Extended(1) / Extended(zero));
     }},
    // The frame's own exception code, as documented.
    {"frame-exception", [] { RaiseException(contract::FrameExceptionCode, 0, 0, nullptr); }},
    // A code the frame does not know: a Visual C++ exception's.
    {"unknown-exception", [] { RaiseException(0xE06D7363, 0, 0, nullptr); }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The whole program with a standard output that is no file: its type
  // cannot be determined.
  if (strcmp(argv[1], "table-output-not-a-file") == 0) {
    SetStdHandle(STD_OUTPUT_HANDLE, CreateEventA(nullptr, TRUE, FALSE, nullptr));
    MainBlock();
  }
  // A program without a console: the report goes to a message box, and
  // nothing to standard output.
  if (strcmp(argv[1], "report-without-console") == 0) {
    StartRuntime();
    PutBytes("complete line", 13);
    EndLine();
    EndWithRuntimeError(207, 0x401000);
  }
  for (const Scenario& scenario : Scenarios) {
    if (strcmp(scenario.name, argv[1]) != 0) continue;
    Frame.ConsoleFlag = true;
    StartRuntime();
    PutBytes("complete line", 13);
    EndLine();
    scenario.run();
    PutBytes("after", 5);
    EndLine();
    EndProgram();
  }
  return 2;
}
