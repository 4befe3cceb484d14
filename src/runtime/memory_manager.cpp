// SPDX-License-Identifier: MIT
#include "memory_manager.h"

#include <stdint.h>
#include <string.h>

#include "../platform/large_storage.h"
#include "frame_state.h"
#include "preconditions.h"

#if defined(__SANITIZE_ADDRESS__)
#define DIFFSWEEP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIFFSWEEP_ASAN 1
#endif
#endif

#ifdef DIFFSWEEP_ASAN
// Under AddressSanitizer the zone's free storage and every block's header
// are poisoned, so that an access beyond a block is caught as it would be
// beyond a block of the C library's heap.
#include <sanitizer/asan_interface.h>
#define POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POISON(address, size) ((void)(address), (void)(size))
#define UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr size_t Alignment = 16;

// What stands before each block: its size and whether it is live.
struct alignas(Alignment) BlockHeader {
  uint32_t size;  // rounded up to the alignment
  uint32_t mark;
};
static_assert(sizeof(BlockHeader) == Alignment);

constexpr uint32_t LiveMark = 0x4C495645;      // "LIVE"
constexpr uint32_t ReleasedMark = 0x46524545;  // "FREE"

// Room for the two arrays of the widest window a GaussDiff call can have
// (155 Doubles each) many times over.
constexpr size_t ZoneSize = 16 * 1024;

LARGE_STORAGE alignas(Alignment) unsigned char Zone[ZoneSize];
// Its used part and live blocks: Frame.Top and Frame.LiveBlocks.

size_t RoundedUp(size_t bytes) {
  return (bytes + Alignment - 1) / Alignment * Alignment;
}

// The whole zone is poisoned whenever it is empty before a block is handed
// out, so that it holds no state of its own beside Frame; without the
// sanitizer there is nothing to do.
void PoisonEmptyZone() {
  if (Frame.Top == 0) POISON(Zone, ZoneSize);
}

BlockHeader* HeaderOf(size_t offset) {
  return reinterpret_cast<BlockHeader*>(Zone + offset - sizeof(BlockHeader));
}

}  // namespace

void* RequestBlock(size_t bytes) {
  DIFFSWEEP_ASSERT(bytes > 0);
  PoisonEmptyZone();
  if (bytes > ZoneSize) return nullptr;
  const size_t size = RoundedUp(bytes);
  if (size + sizeof(BlockHeader) > ZoneSize - Frame.Top) return nullptr;

  const size_t offset = Frame.Top + sizeof(BlockHeader);
  UNPOISON(Zone + Frame.Top, sizeof(BlockHeader));
  BlockHeader* header = HeaderOf(offset);
  header->size = uint32_t(size);
  header->mark = LiveMark;
  POISON(header, sizeof(BlockHeader));
  Frame.Top = offset + size;
  ++Frame.LiveBlocks;

  void* block = Zone + offset;
  UNPOISON(block, bytes);
  memset(block, 0, bytes);
  return block;
}

bool ReleaseBlock(void* block) {
  // Only the start of a block the zone holds: the blocks are walked from
  // the zone's start, so that no pointer into a block or beside one, and
  // no data that looks like a header, can pass for one.
  for (size_t offset = sizeof(BlockHeader); offset < Frame.Top;) {
    BlockHeader* header = HeaderOf(offset);
    UNPOISON(header, sizeof(BlockHeader));
    const size_t size = header->size;
    const bool found = Zone + offset == block;
    const bool live = found && header->mark == LiveMark;
    if (live) header->mark = ReleasedMark;
    POISON(header, sizeof(BlockHeader));
    if (found) {
      if (!live) return false;  // released already
      POISON(block, size);
      if (--Frame.LiveBlocks == 0) Frame.Top = 0;  // empty: use it again
      return true;
    }
    offset += size + sizeof(BlockHeader);
  }
  return false;
}

void ReleaseAllBlocks() {
  POISON(Zone, Frame.Top);
  Frame.Top = 0;
  Frame.LiveBlocks = 0;
}
