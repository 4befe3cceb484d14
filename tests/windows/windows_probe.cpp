// SPDX-License-Identifier: MIT
// Failure scenarios of the Windows run-time frame that the portable trap
// probe cannot pose, named by the first argument; a second argument is the
// scenario's own.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "platform/os.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"
#include "runtime/runtime.h"
#include "x87/instructions.h"

namespace {

constexpr char MaskKey[] = "SOFTWARE\\diffsweep\\Runtime";
constexpr char MaskValue[] = "FPUMaskValue";

struct Scenario {
  const char* name;
  void (*run)(const char* argument);
};

const Scenario Scenarios[] = {
    // The query writes to an address it cannot write to, with the key open.
    {"registry-query-raises",
     [](const char*) {
       OsReadMachineRegistryValue(MaskKey, MaskValue,
                                  reinterpret_cast<uint32_t*>(uintptr_t(16)));
     }},
    // The value read, then at once a division by zero traps: its dispatch
    // must find nothing of the read's left behind.
    {"registry-read-then-trap",
     [](const char*) {
       uint32_t value = 0;
       OsReadMachineRegistryValue(MaskKey, MaskValue, &value);
       volatile Double zero = 0;
       RoundToDouble(Extended(1) / Extended(zero));
     }},
    // RaiseException of the code given in hexadecimal.
    {"raise-exception",
     [](const char* code) { RaiseException(strtoul(code, nullptr, 16), 0, 0, nullptr); }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const char* argument = argc == 3 ? argv[2] : "";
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
    ConsoleFlag = true;
    StartRuntime();
    PutBytes("complete line", 13);
    EndLine();
    scenario.run(argument);
    PutBytes("after", 5);
    EndLine();
    EndProgram();
  }
  return 2;
}
