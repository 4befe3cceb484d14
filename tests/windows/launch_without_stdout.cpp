// SPDX-License-Identifier: MIT
// Starts the program named by the second argument without a standard output:
// the first argument chooses a null handle ("null") or INVALID_HANDLE_VALUE
// ("invalid").  Exits with the program's exit status.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE output;
  if (std::strcmp(argv[1], "null") == 0) {
    output = nullptr;
  } else if (std::strcmp(argv[1], "invalid") == 0) {
    output = INVALID_HANDLE_VALUE;
  } else {
    return 2;
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  char commandLine[MAX_PATH + 3];
  std::snprintf(commandLine, sizeof commandLine, "\"%s\"", argv[2]);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process))
    return 3;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 3;
  GetExitCodeProcess(process.hProcess, &status);
  return int(status);
}
