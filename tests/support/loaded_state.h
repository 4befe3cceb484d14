// SPDX-License-Identifier: MIT
// The program's process-wide state put back as the process is loaded, for
// the tests and benchmarks that run the program's routines many times in
// one process: one reset for each piece of state, each one assignment from
// the piece's own load-time constant.
#pragma once

// The run-time frame's record (runtime/frame_state.h): the flags, the
// failure, the control word, the termination, the clean-up chain and the
// memory zone.
void ResetFrame();
// The standard-output stream, closed with its buffer empty, and the error
// number of its last failed operation.
void ResetStdOutText();
// The main block's cut-off, not yet computed.
void ResetMainBlock();
// All of them.
void ResetLoadedState();
