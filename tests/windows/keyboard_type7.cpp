// SPDX-License-Identifier: MIT
// diffsweep on a machine whose keyboard passes the probe, so that the
// registry override is read.  This build brings its own GetKeyboardType in
// place of user32's: it answers type 7, with OEM subtype 0x0D in bits 8 to
// 15, and writes each argument it is called with to standard error, a line
// "GetKeyboardType(N)" a call, so that a test sees what the probe asked.
#include <windows.h>

#include <stdio.h>

namespace {

int WINAPI RecordingGetKeyboardType(int which) {
  char line[32];
  const int length = snprintf(line, sizeof line, "GetKeyboardType(%d)\r\n", which);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(length), &written, nullptr);
  switch (which) {
    case 0:
      return 7;
    case 1:
      return 0x0D00;
    default:
      return 0;
  }
}

}  // namespace

// The import's address slot, through which the platform layer calls
// GetKeyboardType: defined here, it keeps user32's slot out of the link.
extern "C" {
int(WINAPI* GetKeyboardTypeImport)(int) asm("__imp__GetKeyboardType@4") =
    RecordingGetKeyboardType;
}
