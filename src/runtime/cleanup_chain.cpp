// SPDX-License-Identifier: MIT
#include "cleanup_chain.h"

#include "frame_state.h"
#include "preconditions.h"

// The chain is Frame.InnermostCleanup and the records it leads to.  The
// program has one thread; the handler that walks the chain runs on it.

void PushCleanup(CleanupRecord* record) {
  record->outer = Frame.InnermostCleanup;
  // The record must be complete in memory before a trap can find it.
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  Frame.InnermostCleanup = record;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

void PopCleanup(CleanupRecord* record) {
  DIFFSWEEP_ASSERT(record == Frame.InnermostCleanup);
  // Everything the routine did with its storage is done before a trap can
  // no longer find the record, and the chain is short of it from here on.
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  Frame.InnermostCleanup = record->outer;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

void DropActiveCleanups() { Frame.InnermostCleanup = nullptr; }

void RunActiveCleanups() {
  while (CleanupRecord* record = Frame.InnermostCleanup) {
    // Unlinked first: a clean-up that fails cannot be run a second time.
    Frame.InnermostCleanup = record->outer;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    record->release(record);
  }
}
