// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "contract.h"
#include "fake_os.h"
#include "runtime/memory.h"
#include "runtime/memory_manager.h"

namespace {

class MemoryManager : public FreshProcess {};
class MemoryChecks : public FreshProcess {};

bool AllZero(const void* block, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST_F(MemoryManager, ServesZeroedAlignedBlocksAndReusesTheEmptiedZone) {
  // As GaussDiff uses it: two arrays, released first to last.
  constexpr size_t Wide = contract::WideWindowSamples * sizeof(double);
  constexpr size_t Tight = contract::TightWindowSamples * sizeof(double);
  void* a = RequestBlock(Wide);
  void* v = RequestBlock(Wide);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
  EXPECT_GE(static_cast<char*>(v), static_cast<char*>(a) + Wide);
  std::memset(a, 0xFF, Wide);
  std::memset(v, 0xFF, Wide);
  EXPECT_TRUE(ReleaseBlock(a));
  EXPECT_TRUE(ReleaseBlock(v));
  // The zone is empty again: the next request gets the same storage,
  // zero-filled once more.
  void* again = RequestBlock(Tight);
  EXPECT_EQ(again, a);
  EXPECT_TRUE(AllZero(again, Tight));
  EXPECT_TRUE(ReleaseBlock(again));
}

TEST_F(MemoryManager, NeverRunsOutAcrossCalls) {
  // Far more requests than the zone could hold if it were not reused.
  for (int call = 0; call < 100000; ++call) {
    void* a = RequestBlock(155 * sizeof(double));
    void* v = RequestBlock(155 * sizeof(double));
    ASSERT_TRUE(a != nullptr && v != nullptr) << call;
    ASSERT_TRUE(ReleaseBlock(a) && ReleaseBlock(v)) << call;
  }
}

TEST_F(MemoryManager, FullZoneRefusesUntilItsBlocksAreReleased) {
  std::vector<void*> held;
  while (void* block = RequestBlock(1000)) held.push_back(block);
  ASSERT_GT(held.size(), 2u);
  EXPECT_EQ(RequestBlock(1), nullptr);
  for (void* block : held) EXPECT_TRUE(ReleaseBlock(block));
  void* block = RequestBlock(1000);
  EXPECT_NE(block, nullptr);
  EXPECT_TRUE(ReleaseBlock(block));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZONE_POISONED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZONE_POISONED 1
#endif

#ifdef ZONE_POISONED
// Under AddressSanitizer the storage beside a block is poisoned, also where
// a run the reset put aside had a block of its own: a read there is caught.
TEST_F(MemoryManager, StorageBeyondItsBlockIsPoisoned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_NE(RequestBlock(1000), nullptr);  // the abandoned run's
  ResetProcess(FakeOs());
  auto* block = static_cast<volatile unsigned char*>(RequestBlock(16));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[15], 0);
  EXPECT_DEATH(static_cast<void>(block[64]), "use-after-poison");
  ReleaseBlock(const_cast<unsigned char*>(block));
  EXPECT_DEATH(static_cast<void>(block[0]), "use-after-poison");
}
#endif

// The zone as the manager lays it out: 16 KiB, each block behind a header
// of 16 bytes and its size rounded up to 16.
constexpr int32_t ZoneBytes = 16 * 1024;
constexpr int32_t HeaderBytes = 16;
// The Doubles that fill the room left after the blocks of `held` Doubles
// each (their sizes multiples of 16 bytes).
constexpr int32_t RoomLeftAfter(std::initializer_list<int32_t> held) {
  int32_t used = 0;
  for (const int32_t count : held) used += HeaderBytes + count * int32_t(sizeof(Double));
  return (ZoneBytes - used - HeaderBytes) / int32_t(sizeof(Double));
}

// The run-time checks around the manager, each ending the run at once.
TEST_F(MemoryChecks, EndTheRunWithTheirRuntimeError) {
  static double NotABlock[4];
  struct Case {
    const char* label;
    std::function<void()> body;
    uint32_t status;  // 0: the body returns
  };
  const Case cases[] = {
      {"no elements: no storage, no error", [] { EXPECT_EQ(NewZeroedDoubles(0), nullptr); }, 0},
      {"the release of no elements' null array", [] { ReleaseDoubles(NewZeroedDoubles(0)); },
       0},
      {"exactly the room of the empty zone",
       [] { ReleaseDoubles(NewZeroedDoubles(RoomLeftAfter({}))); }, 0},
      {"exactly the room left beside two blocks",
       [] {
         Double* a = NewZeroedDoubles(126);
         Double* v = NewZeroedDoubles(2);
         Double* rest = NewZeroedDoubles(RoomLeftAfter({126, 2}));
         rest[RoomLeftAfter({126, 2}) - 1] = 1;
         EXPECT_EQ(a[125] + v[1], 0);
         ReleaseDoubles(a);
         ReleaseDoubles(v);
         ReleaseDoubles(rest);
       },
       0},
      {"one Double more than the room left",
       [] {
         NewZeroedDoubles(126);
         NewZeroedDoubles(RoomLeftAfter({126}) + 1);
       },
       contract::OutOfMemoryError},
      {"a negative length", [] { NewZeroedDoubles(-1); }, contract::RangeCheckError},
      {"a length past 2^31 - 1 bytes", [] { NewZeroedDoubles(INT32_MAX / 8 + 1); },
       contract::RangeCheckError},
      {"more than the zone holds", [] { NewZeroedDoubles(1 << 20); },
       contract::OutOfMemoryError},
      {"a release of storage the manager did not hand out",
       [] { ReleaseDoubles(NotABlock); }, contract::InvalidPointerError},
      {"a release into a block",
       [] {
         Double* a = NewZeroedDoubles(8);
         ReleaseDoubles(a + 2);
       },
       contract::InvalidPointerError},
      {"a second release",
       [] {
         Double* a = NewZeroedDoubles(8);
         Double* v = NewZeroedDoubles(8);
         ReleaseDoubles(a);
         ReleaseDoubles(a);
         ReleaseDoubles(v);
       },
       contract::InvalidPointerError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetProcess(FakeOs());
    EXPECT_EQ(RunUntilExit(c.body), c.status);
  }
}

}  // namespace
