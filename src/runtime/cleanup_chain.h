// SPDX-License-Identifier: MIT
// Clean-ups of routines that hold storage while a trap may leave them.
//
// A routine that owns storage links a record into this chain for as long as
// it owns it.  When a processor exception ends the run, the outer handler
// records the failure, then runs the records innermost first; the report
// follows.  A failure inside a clean-up leaves the records still linked
// unrun, and the first failure is the one reported.  The chain
// is explicit data rather than compiler unwinding, so the same mechanism
// serves a signal handler on POSIX and a structured-exception handler on
// Windows.  A run-time check that fails (a memory request, say) ends the
// process without walking the chain.
#pragma once

struct CleanupRecord {
  CleanupRecord* outer;
  void (*release)(CleanupRecord* record);
};

void PushCleanup(CleanupRecord* record);
// Unlinks the innermost record, which must be `record`.
void PopCleanup(CleanupRecord* record);
// Runs and unlinks every active record, innermost first.
void RunActiveCleanups();
// Unlinks every record without running it: at termination, when the frames
// that hold the records are abandoned.
void DropActiveCleanups();
