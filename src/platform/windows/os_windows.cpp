// SPDX-License-Identifier: MIT
// Windows implementation of the operating-system layer: the console API the
// program was designed on, called through system_calls_windows.h.  No C
// run-time stream stands in between, so nothing translates the table's CR LF
// bytes.
#include <windows.h>

#include "../os.h"
#include "system_calls_windows.h"

static_assert(OsFileTypeUnknown == FILE_TYPE_UNKNOWN &&
              OsFileTypeDisk == FILE_TYPE_DISK &&
              OsFileTypeChar == FILE_TYPE_CHAR &&
              OsFileTypePipe == FILE_TYPE_PIPE);

namespace {

// Saved at the failure: any later call may overwrite the system's value.
// The program has one thread.
uint32_t LastError = 0;

HANDLE AsHandle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// A process started without such a handle gets a null one.
OsHandle StdHandle(DWORD which) {
  const HANDLE handle = WinGetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
    return OsInvalidHandle;
  return reinterpret_cast<OsHandle>(handle);
}

}  // namespace

bool OsPrepareProcess() {
  // Nothing to do: a reader that has gone or a full disk already shows as a
  // failed WriteFile, and no signal can end the process before the report.
  return true;
}

OsHandle OsGetStdOutput() { return StdHandle(STD_OUTPUT_HANDLE); }

OsHandle OsGetStdError() { return StdHandle(STD_ERROR_HANDLE); }

uint32_t OsGetFileType(OsHandle handle) {
  return WinGetFileType(AsHandle(handle));
}

bool OsWrite(OsHandle handle, const void* bytes, uint32_t count) {
  // One WriteFile for the whole block.  Should the system accept only part
  // of it, the rest follows in further requests rather than being lost.
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD written = 0;
    if (!WinWriteFile(AsHandle(handle), next, count, &written)) {
      LastError = GetLastError();
      return false;
    }
    if (written == 0 || written > count) {
      // Success without progress would repeat for ever, and more bytes
      // than were asked would hand out the memory beyond the request: no
      // sound system answers either, and the request fails.
      LastError = ERROR_WRITE_FAULT;
      return false;
    }
    next += written;
    count -= written;
  }
  return true;
}

void OsCloseHandle(OsHandle handle) { WinCloseHandle(AsHandle(handle)); }

bool OsCloseStdOutput() {
  // The handle stays open: standard error may be the same handle (a report
  // after a failed close would then be lost), and Wine does not pass the
  // errors of a close on.  WriteFile has handed over every byte by now.
  return true;
}

uint32_t OsLastError() { return LastError; }

void OsShowMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void OsExitProcess(uint32_t status) {
  ExitProcess(status);
  __builtin_unreachable();
}
