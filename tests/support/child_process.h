// SPDX-License-Identifier: MIT
// Runs a program of the build in a child process, standard output and
// standard error captured through pipes.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
  std::string out;
  std::string err;
  bool exited = false;  // false: ended by a signal
  int exitStatus = -1;
  int signal = 0;
};

// The program of the build that a test runs: the path the environment
// variable `variable` names (another build of the same program, the static
// musl one say), or else `built`, the build's own.
std::string ProgramUnderTest(const char* variable, const char* built);

// strace's path on PATH, or "" when there is none.
std::string StracePath();

// `blockedSignals`: signals the child starts with blocked, as a parent may
// hand them over.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<int>& blockedSignals = {});
