// SPDX-License-Identifier: MIT
// A recording stand-in for the operating-system layer: every write request
// is kept, failures are injected by request index, and process exit throws
// so that a test regains control.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

struct FakeExit {
  uint32_t status;
};

struct FakeOs {
  bool handleUsable = true;
  uint32_t fileType = OsFileTypeDisk;
  // Request index (from 0, reports included) -> error number it fails with.
  std::map<int, uint32_t> failingRequests;
  int32_t keyboardType = 4;
  int32_t keyboardSubtype = 0;
  std::optional<uint32_t> registryValue;
  // The query fails (a value longer than four bytes), after writing the
  // value's first bytes into the buffer all the same.
  bool registryQueryFails = false;
  // The error number with which closing standard output fails; 0: it works.
  uint32_t closeError = 0;
  // A fault (an access violation at FaultAddress) as the write with this
  // number returns (from 0, standard error's counted too), or as the close
  // of standard output returns; the frame's handler takes it there.
  int faultAfterWrite = -1;
  bool faultAfterClose = false;
  int writes = 0;

  std::vector<std::string> requests;  // every request, failed ones included
  std::string errorOutput;            // what went to standard error
  std::vector<bool> requestFailed;
  int handleQueries = 0;
  int handleCloses = 0;
  // Requests made before standard output was closed at the end; -1 while
  // it is open.
  int requestsBeforeClose = -1;
  std::vector<std::string> registryReads;

  // The bytes of the requests that succeeded, in order.
  std::string Written() const;
};

extern FakeOs Fake;
inline constexpr uintptr_t FaultAddress = 0xFA0170;

// Resets the fake and the program's process-wide state for a new run.
void ResetProcess(const FakeOs& fake);
// Runs `body` until the program exits; returns the exit status.
uint32_t RunUntilExit(const std::function<void()>& body);

// The fixture of every test that touches the run-time's state: each starts
// on a fresh process, whatever ran before it.
class FreshProcess : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcess(FakeOs()); }
};
