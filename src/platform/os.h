// SPDX-License-Identifier: MIT
// The operating-system services the program uses, one implementation per
// platform.  The shapes follow the Windows console API the program was
// designed on: a standard-output handle, its file type, one write request
// for a whole block, the last error number, and process exit.
#pragma once

#include <stddef.h>
#include <stdint.h>

using OsHandle = intptr_t;
inline constexpr OsHandle OsInvalidHandle = -1;

enum OsFileType : uint32_t {
  OsFileTypeUnknown = 0,  // the type could not be determined
  OsFileTypeDisk = 1,
  OsFileTypeChar = 2,     // a console or another character device
  OsFileTypePipe = 3,
};

// The standard-output handle, or OsInvalidHandle when there is none usable.
OsHandle OsGetStdOutput();
// The standard-error handle, or OsInvalidHandle.
OsHandle OsGetStdError();
uint32_t OsGetFileType(OsHandle handle);
// Hands `count` bytes to the system as one request; false on failure, with
// the reason in OsLastError().
bool OsWrite(OsHandle handle, const void* bytes, uint32_t count);
void OsCloseHandle(OsHandle handle);
// Closes standard output at the end of the run, so that an error the system
// reports only at close (a network or FUSE file system, a quota) is seen;
// false, with the reason in OsLastError(), when the close fails.  Nothing
// may be written to standard output afterwards.
bool OsCloseStdOutput();
uint32_t OsLastError();

// Process set-up the platform needs before the program's first output;
// false when the system refused a part of it.
bool OsPrepareProcess();

// A processor exception as the system reports it: its exception code (one
// of exception_codes.h) and the address of the code that raised it.
struct OsExceptionRecord {
  uint32_t code;
  uintptr_t address;
  bool unwinding;  // the system is unwinding through the handler
};

// The handler of every exception that no inner handler takes.  It returns
// only when it declines the exception, which then takes the system's
// default course.
using OsOuterHandler = void (*)(const OsExceptionRecord& record);

// False when the system refused a part of the registration: a fault would
// then end the process without the handler.
bool OsRegisterOuterHandler(OsOuterHandler handler);
void OsUnregisterOuterHandler();

// The keyboard type (which = 0) or subtype (which = 1); 0 where the system
// has no such notion.
int32_t OsGetKeyboardType(int32_t which);
// Reads a registry value of up to four bytes under HKEY_LOCAL_MACHINE over
// the low bytes of *data, whatever its type; true only when the key opened
// and the value was read.  After false, *data may hold anything.  Always
// false where there is no registry.
bool OsReadMachineRegistryValue(const char* keyPath, const char* valueName,
                                uint32_t* data);
// The report of a program without a console: a message box on Windows.
void OsShowMessage(const char* text, const char* caption);
[[noreturn]] void OsExitProcess(uint32_t status);
