#include "cleanup_chain.h"

#include <atomic>

namespace {
// The program has one thread; the handler that walks the chain runs on it.
CleanupRecord* InnermostCleanup = nullptr;
}  // namespace

void PushCleanup(CleanupRecord* record) {
  record->outer = InnermostCleanup;
  // The record must be complete in memory before a trap can find it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  InnermostCleanup = record;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void PopCleanup(CleanupRecord* record) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  InnermostCleanup = record->outer;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RunActiveCleanups() {
  while (CleanupRecord* record = InnermostCleanup) {
    // Unlinked first: a clean-up that fails cannot be run a second time.
    InnermostCleanup = record->outer;
    record->release(record);
  }
}
