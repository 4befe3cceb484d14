// SPDX-License-Identifier: MIT
// diffsweep on a machine whose keyboard passes the probe, so that the
// registry override is read.  This build links this keyboard probe in place
// of the platform's (diffsweep_keyboard): it answers type 7, with OEM
// subtype 0x0D in bits 8 to 15, and writes each argument it is called with
// to standard error, a line "GetKeyboardType(N)" a call, so that a test sees
// what the probe asked.
#include <windows.h>

#include <stdio.h>

#include "platform/os.h"

int32_t OsGetKeyboardType(int32_t which) {
  char line[32];
  const int length = snprintf(line, sizeof line, "GetKeyboardType(%d)\r\n", int(which));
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
