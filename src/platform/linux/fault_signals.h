// SPDX-License-Identifier: MIT
// The synchronous signals by which Linux reports a processor exception: the
// run-time frame handles each of them (and unblocks them, since a blocked
// fault signal kills the process whatever its handler).
#pragma once

#include <signal.h>

inline constexpr int FaultSignals[] = {SIGFPE, SIGSEGV, SIGILL, SIGBUS};
