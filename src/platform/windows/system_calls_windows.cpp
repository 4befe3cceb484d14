// SPDX-License-Identifier: MIT
// The library diffsweep_system_calls: each call handed to the system as it
// is.
#include "system_calls_windows.h"

HANDLE WinGetStdHandle(DWORD which) { return GetStdHandle(which); }

DWORD WinGetFileType(HANDLE file) { return GetFileType(file); }

BOOL WinWriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written) {
  return WriteFile(file, bytes, count, written, nullptr);
}

BOOL WinCloseHandle(HANDLE handle) { return CloseHandle(handle); }

LONG WinRegOpenKeyExA(HKEY root, const char* path, DWORD options, REGSAM access,
                      HKEY* key) {
  return RegOpenKeyExA(root, path, options, access, key);
}

LONG WinRegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type,
                         BYTE* data, DWORD* size) {
  return RegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WinRegCloseKey(HKEY key) { return RegCloseKey(key); }
