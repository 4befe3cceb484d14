// SPDX-License-Identifier: MIT
// Where the programs a test runs are found: the program under test and
// strace.
#pragma once

#include <string>

// The program of the build that a test runs: the path the environment
// variable `variable` names (another build of the same program, the static
// musl one say), or else `built`, the build's own.
std::string ProgramUnderTest(const char* variable, const char* built);

// strace's path on PATH, or "" when there is none.
std::string StracePath();
