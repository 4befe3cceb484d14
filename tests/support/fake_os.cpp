// SPDX-License-Identifier: MIT
#include "fake_os.h"

#include "loaded_state.h"
#include "platform/exception_codes.h"
#include "program_control_word.h"
#include "runtime/exceptions.h"

FakeOs Fake;

namespace {
uint32_t LastError = 0;
constexpr OsHandle FakeHandle = 7;
constexpr OsHandle FakeErrorHandle = 8;

// A fault signal as a call returns, when the fake is told to raise one.
void FaultAfter(bool due) {
  if (due) OuterExceptionHandler({StatusAccessViolation, FaultAddress, false});
}
}  // namespace

std::string FakeOs::Written() const {
  std::string bytes;
  for (size_t i = 0; i < requests.size(); ++i)
    if (!requestFailed[i]) bytes += requests[i];
  return bytes;
}

void ResetProcess(const FakeOs& fake) {
  Fake = fake;
  LastError = 0;
  // A run the fake's exit cut short leaves what a process exit would take
  // with it (clean-up records in abandoned frames, blocks still held): the
  // program's state goes back to the process's as loaded.
  ResetLoadedState();
}

uint32_t RunUntilExit(const std::function<void()>& body) {
  uint32_t status = 0;
  try {
    body();
  } catch (const FakeExit& exit) {
    status = exit.status;
  }
  // The program leaves traps live; the test process must not inherit them.
  LoadProcessDefaultFpu();
  return status;
}

bool OsPrepareProcess() { return true; }

OsHandle OsGetStdOutput() {
  ++Fake.handleQueries;
  return Fake.handleUsable ? FakeHandle : OsInvalidHandle;
}

OsHandle OsGetStdError() { return FakeErrorHandle; }

uint32_t OsGetFileType(OsHandle) { return Fake.fileType; }

bool OsWrite(OsHandle handle, const void* bytes, uint32_t count) {
  const bool faultDue = Fake.writes++ == Fake.faultAfterWrite;
  if (handle == FakeErrorHandle) {
    Fake.errorOutput.append(static_cast<const char*>(bytes), count);
    FaultAfter(faultDue);
    return true;
  }
  const int index = int(Fake.requests.size());
  Fake.requests.emplace_back(static_cast<const char*>(bytes), count);
  const auto failure = Fake.failingRequests.find(index);
  const bool fails = handle != FakeHandle || failure != Fake.failingRequests.end();
  Fake.requestFailed.push_back(fails);
  if (fails) LastError = failure != Fake.failingRequests.end() ? failure->second : 6;
  FaultAfter(faultDue);
  return !fails;
}

void OsCloseHandle(OsHandle) { ++Fake.handleCloses; }

bool OsCloseStdOutput() {
  Fake.requestsBeforeClose = int(Fake.requests.size());
  if (Fake.closeError != 0) LastError = Fake.closeError;
  FaultAfter(Fake.faultAfterClose);
  return Fake.closeError == 0;
}

uint32_t OsLastError() { return LastError; }

void OsShowMessage(const char*, const char*) {}

void OsExitProcess(uint32_t status) { throw FakeExit{status}; }

bool OsRegisterOuterHandler(OsOuterHandler) { return true; }
void OsUnregisterOuterHandler() {}
int32_t OsGetKeyboardType(int32_t which) { return which == 0 ? Fake.keyboardType : Fake.keyboardSubtype; }
bool OsReadMachineRegistryValue(const char* keyPath, const char* valueName,
                                uint32_t* data) {
  Fake.registryReads.push_back(std::string(keyPath) + "\\" + valueName);
  if (!Fake.registryValue) return false;
  *data = *Fake.registryValue;
  return !Fake.registryQueryFails;
}
