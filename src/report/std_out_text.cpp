// SPDX-License-Identifier: MIT
#include "std_out_text.h"

#include <string.h>

// The stream's check ends the run through the run-time frame, whose
// termination in turn hands out the stream: the one mutual reference of the
// two subsystems, by design.
#include "../runtime/runtime.h"
#include "../runtime/runtime_errors.h"
#include "format_extended.h"

TextStream StdOutText = ClosedStdOutText;
thread_local int32_t IoErrorCode = 0;

namespace {

void RecordFailure(int32_t error) {
  if (error != 0) IoErrorCode = error;
}

// Bytes are counted only once they are in the buffer: a fault's report
// hands out the buffer's counted bytes, and must not find a stale one
// among them.  (The compiler may otherwise store the count first.)
void CountFilled(int32_t count) {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  StdOutText.fillCount += count;
}

}  // namespace

void MarkOutputClosed() { StdOutText.state = StreamState::Closed; }

bool IsOpenForOutput() { return StdOutText.state == StreamState::Output; }

bool EnsureOpen() {
  TextStream& s = StdOutText;
  s.state = StreamState::Output;
  s.fillCount = 0;
  s.lineEndHandOut = false;
  s.bufferSize = StreamBufferSize;
  s.handle = OsGetStdOutput();
  if (s.handle == OsInvalidHandle) {
    s.state = StreamState::Closed;
  } else {
    const uint32_t type = OsGetFileType(s.handle);
    if (type == OsFileTypeUnknown) {
      OsCloseHandle(s.handle);
      s.state = StreamState::Closed;
    } else if (type == OsFileTypeChar) {
      s.lineEndHandOut = true;
    }
  }
  if (s.state == StreamState::Closed) {
    IoErrorCode = CannotOpenOutput;
    return false;
  }
  return true;
}

int32_t WriteOut() {
  TextStream& s = StdOutText;
  const int32_t count = s.fillCount;
  if (count == 0) return 0;
  // Emptied before the request: bytes handed to the system are never handed
  // over again, whether the request succeeds, fails (its bytes are gone) or
  // is interrupted by a fault whose report follows what the system has.
  s.fillCount = 0;
  const bool written = OsWrite(s.handle, s.buffer, uint32_t(count));
  return written ? 0 : int32_t(OsLastError());
}

int32_t LineFlush() {
  return IsOpenForOutput() && StdOutText.lineEndHandOut ? WriteOut() : 0;
}

void PutChar(uint8_t byte) {
  TextStream& s = StdOutText;
  if (!IsOpenForOutput() && !EnsureOpen()) return;
  if (s.fillCount == s.bufferSize) {
    const int32_t error = WriteOut();
    if (error != 0) {
      IoErrorCode = error;
      return;
    }
  }
  s.buffer[s.fillCount] = byte;
  CountFilled(1);
}

void PutBytes(const void* bytes, int32_t count) {
  TextStream& s = StdOutText;
  if (!IsOpenForOutput() && !EnsureOpen()) return;
  const uint8_t* next = static_cast<const uint8_t*>(bytes);
  for (;;) {
    const int32_t free = s.bufferSize - s.fillCount;
    if (count < free) {
      if (count > 0) {
        memcpy(s.buffer + s.fillCount, next, size_t(count));
        CountFilled(count);
      }
      return;
    }
    // Fill the buffer exactly and hand it out: it is never left full.
    memcpy(s.buffer + s.fillCount, next, size_t(free));
    CountFilled(free);
    next += free;
    count -= free;
    const int32_t error = WriteOut();
    if (error != 0) {
      IoErrorCode = error;
      return;
    }
  }
}

void PutSpaces(int32_t count) {
  constexpr int32_t RunLength = 64;
  static const char Spaces[RunLength + 1] =
      "                                                                ";
  static_assert(sizeof Spaces == RunLength + 1);
  while (count > RunLength) {
    PutBytes(Spaces, RunLength);
    count -= RunLength;
    if (IoErrorCode != 0) return;
  }
  if (count > 0) PutBytes(Spaces, count);
}

void PutPadded(const char* text, int32_t length, int32_t width) {
  if (width > length) PutSpaces(width - length);
  PutBytes(text, length);
}

void PutInteger(int32_t value) {
  // sign + the ten digits of 2^32 - 1
  char digits[11];
  int32_t start = sizeof digits;
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  do {
    digits[--start] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--start] = '-';
  PutBytes(digits + start, int32_t(sizeof digits) - start);
}

void PutReal(Extended value, int32_t width) {
  const RealText text = FormatExtended(value, width);
  PutPadded(text.chars, text.length, width);
}

void EndLine() {
  PutBytes(LineEnd, LineEndLength);
  RecordFailure(LineFlush());
}

void CloseOutput() {
  if (IsOpenForOutput()) RecordFailure(WriteOut());
}

[[gnu::noinline]] void CheckIoError() {
  if (IoErrorCode == 0) return;
  EndWithRuntimeError(IoRuntimeError(IoErrorCode), CallerAddress());
}
