// SPDX-License-Identifier: MIT
// The process's standard-output text stream: a 128-byte buffer inside one
// static record, handed to the system when it fills, at every line end on a
// console, and at termination.  No operation reports failure to its caller:
// a failure goes into IoErrorCode, which CheckIoError tests after each line.
#pragma once

#include <stdint.h>

#include "../platform/os.h"
#include "../x87/extended.h"

inline constexpr int32_t StreamBufferSize = 128;

// What ends each line of the table and the runtime-error report: CR LF.
inline constexpr char LineEnd[] = "\r\n";
inline constexpr int32_t LineEndLength = sizeof LineEnd - 1;

enum class StreamState : uint8_t { Closed, Output };

struct TextStream {
  OsHandle handle;
  StreamState state;
  bool lineEndHandOut;  // true on a console: each line goes out at its end
  int32_t bufferSize;
  int32_t fillCount;
  uint8_t buffer[StreamBufferSize];
};

// The stream as the process starts it: closed, its buffer empty.
inline constexpr TextStream ClosedStdOutText = {
    .handle = OsInvalidHandle,
    .state = StreamState::Closed,
    .lineEndHandOut = false,
    .bufferSize = StreamBufferSize,
    .fillCount = 0,
    .buffer = {},
};

extern TextStream StdOutText;
// The error number of the last failed stream operation; never reset.
extern thread_local int32_t IoErrorCode;

void MarkOutputClosed();
bool IsOpenForOutput();
bool EnsureOpen();
int32_t WriteOut();
int32_t LineFlush();
void PutChar(uint8_t byte);
void PutBytes(const void* bytes, int32_t count);
void PutSpaces(int32_t count);
void PutPadded(const char* text, int32_t length, int32_t width);
void PutInteger(int32_t value);
void PutReal(Extended value, int32_t width);
void EndLine();
void CloseOutput();
// Ends the run with the low eight bits of IoErrorCode when it is nonzero.
void CheckIoError();
