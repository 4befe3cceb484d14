// SPDX-License-Identifier: MIT
#include "sink_os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loaded_state.h"
#include "platform/os.h"

SinkState Sink = {};

namespace {
constexpr OsHandle SinkHandle = 3;
}  // namespace

void ResetSink() {
  // The cut-off the benchmark prepared stays.
  ResetFrame();
  ResetStdOutText();
  Sink.length = 0;
}

std::string_view SinkText() { return {Sink.bytes, Sink.length}; }

bool OsPrepareProcess() { return true; }
OsHandle OsGetStdOutput() { return SinkHandle; }
OsHandle OsGetStdError() { return OsInvalidHandle; }
// A disk file: the program hands out 128-byte blocks, as into a file.
uint32_t OsGetFileType(OsHandle) { return OsFileTypeDisk; }

bool OsWrite(OsHandle, const void* bytes, uint32_t count) {
  ++Sink.writes;
  if (Sink.length + count > sizeof Sink.bytes) Sink.length = 0;
  std::memcpy(Sink.bytes + Sink.length, bytes, count);
  Sink.length += count;
  return true;
}

void OsCloseHandle(OsHandle) {}
bool OsCloseStdOutput() { return true; }
uint32_t OsLastError() { return 0; }

void OsShowMessage(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

// The sweep never ends the process; if it tries, the figures are void.
void OsExitProcess(uint32_t status) {
  std::fprintf(stderr, "bench: the program tried to exit with status %u\n",
               status);
  std::abort();
}

bool OsRegisterOuterHandler(OsOuterHandler) { return true; }
void OsUnregisterOuterHandler() {}
int32_t OsGetKeyboardType(int32_t) { return 0; }
bool OsReadMachineRegistryValue(const char*, const char*, uint32_t*) {
  return false;
}
