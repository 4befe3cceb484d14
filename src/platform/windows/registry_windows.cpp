// SPDX-License-Identifier: MIT
// The registry read of the mask override, with a frame-based handler that
// closes the key should the query raise an exception.
#include <windows.h>

#include "../os.h"
#include "system_calls_windows.h"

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
  if (key != nullptr) WinRegCloseKey(key);
  return ExceptionContinueSearch;
}

}  // namespace

bool OsReadMachineRegistryValue(const char* keyPath, const char* valueName,
                                uint32_t* data) {
  HKEY key = nullptr;
  if (WinRegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;

  KeyRegistration registration = {
      nullptr, reinterpret_cast<void*>(CloseKeyOnException), key};
  asm volatile("movl %%fs:0, %0" : "=r"(registration.next));
  asm volatile("movl %0, %%fs:0" : : "r"(&registration) : "memory");

  // The type is not examined: up to four bytes of data land over the
  // value's low bytes.  A failed query (no such value, or one longer than
  // four bytes) may leave anything in *data: the caller must not use it.
  DWORD size = sizeof *data;
  const LONG result = WinRegQueryValueExA(key, valueName, nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(data), &size);

  asm volatile("movl %0, %%fs:0" : : "r"(registration.next) : "memory");
  if (registration.key != nullptr) WinRegCloseKey(registration.key);
  return result == ERROR_SUCCESS;
}
