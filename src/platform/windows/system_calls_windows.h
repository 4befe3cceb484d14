// SPDX-License-Identifier: MIT
// The system calls of the Windows layer's output and registry read, each
// with the system's own parameters: the library diffsweep_system_calls
// forwards them to the system (system_calls_windows.cpp); a test build
// links a scripted version in its place (tests/windows/scripted_calls.cpp).
#pragma once

#include <windows.h>

HANDLE WinGetStdHandle(DWORD which);
DWORD WinGetFileType(HANDLE file);
// WriteFile without an overlapped structure.
BOOL WinWriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written);
BOOL WinCloseHandle(HANDLE handle);
LONG WinRegOpenKeyExA(HKEY root, const char* path, DWORD options, REGSAM access,
                      HKEY* key);
LONG WinRegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type,
                         BYTE* data, DWORD* size);
LONG WinRegCloseKey(HKEY key);
