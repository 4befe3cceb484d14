// Windows implementation of the operating-system layer: the console API the
// program was designed on, called directly.  No C run-time stream stands in
// between, so nothing translates the table's CR LF bytes.
#include <windows.h>

#include "../os.h"

static_assert(OsFileTypeUnknown == FILE_TYPE_UNKNOWN &&
              OsFileTypeDisk == FILE_TYPE_DISK &&
              OsFileTypeChar == FILE_TYPE_CHAR &&
              OsFileTypePipe == FILE_TYPE_PIPE);

namespace {

// Saved at the failure: any later call may overwrite the system's value.
// The program has one thread.
uint32_t LastError = 0;

HANDLE AsHandle(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

void OsPrepareProcess() {
  // Nothing to do: a reader that has gone or a full disk already shows as a
  // failed WriteFile, and no signal can end the process before the report.
}

OsHandle OsGetStdOutput() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  // A process started without standard output gets a null handle.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
    return OsInvalidHandle;
  return reinterpret_cast<OsHandle>(handle);
}

uint32_t OsGetFileType(OsHandle handle) {
  return GetFileType(AsHandle(handle));
}

bool OsWrite(OsHandle handle, const void* bytes, uint32_t count) {
  // One WriteFile for the whole block.  Should the system accept only part
  // of it, the rest follows in further requests rather than being lost.
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle), next, count, &written, nullptr)) {
      LastError = GetLastError();
      return false;
    }
    if (written == 0) {
      // Success without progress would repeat for ever.
      LastError = ERROR_WRITE_FAULT;
      return false;
    }
    next += written;
    count -= written;
  }
  return true;
}

void OsCloseHandle(OsHandle handle) { CloseHandle(AsHandle(handle)); }

uint32_t OsLastError() { return LastError; }

void OsShowMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

namespace {

// A frame-based handler registration for the time of the query.  The first
// two fields are the layout the system walks from fs:[0].
struct KeyRegistration {
  KeyRegistration* next;
  void* handler;
  HKEY key;
};

// Should the query raise, the outer handler ends the run without unwinding
// back here: the key is closed as the exception passes, and the search goes
// on to the outer handler.
extern "C" EXCEPTION_DISPOSITION __cdecl CloseKeyOnException(
    EXCEPTION_RECORD*, void* frame, CONTEXT*, void*) {
  auto* registration = static_cast<KeyRegistration*>(frame);
  const HKEY key = registration->key;
  registration->key = nullptr;  // once, whichever pass comes first
  if (key != nullptr) RegCloseKey(key);
  return ExceptionContinueSearch;
}

}  // namespace

bool OsReadMachineRegistryValue(const char* keyPath, const char* valueName,
                                uint32_t* data) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;

  KeyRegistration registration = {
      nullptr, reinterpret_cast<void*>(CloseKeyOnException), key};
  asm volatile("movl %%fs:0, %0" : "=r"(registration.next));
  asm volatile("movl %0, %%fs:0" : : "r"(&registration) : "memory");

  // Neither the type nor the result is examined: up to four bytes of data
  // land over the value's low bytes, and a missing value leaves it alone.
  DWORD size = sizeof *data;
  RegQueryValueExA(key, valueName, nullptr, nullptr,
                   reinterpret_cast<BYTE*>(data), &size);

  asm volatile("movl %0, %%fs:0" : : "r"(registration.next) : "memory");
  if (registration.key != nullptr) RegCloseKey(registration.key);
  return true;
}

void OsExitProcess(uint32_t status) {
  ExitProcess(status);
  __builtin_unreachable();
}
