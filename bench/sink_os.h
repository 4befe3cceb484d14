// SPDX-License-Identifier: MIT
// A bench-only operating-system layer, in the manner of
// tests/support/fake_os.cpp: standard output is a disk file whose bytes land
// in memory, so that a benchmark times the program's own work and none of
// the system's.
#pragma once

#include <cstddef>
#include <string_view>

struct SinkState {
  char bytes[4096];
  std::size_t length;  // wraps to 0 when full
  long writes;
};

extern SinkState Sink;

// Puts the run-time frame and the standard-output stream back as loaded and
// empties the sink, so that the next output opens the stream again as a run
// of the program does.
void ResetSink();
std::string_view SinkText();
