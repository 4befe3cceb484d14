// SPDX-License-Identifier: MIT
// The mask override: the keyboard probe, and the registry value it lets
// LoadMaskOverride read into the default control word.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "contract.h"
#include "fake_os.h"
#include "runtime/mask_override.h"
#include "runtime/runtime.h"

namespace {

class MaskOverride : public FreshProcess {};

TEST_F(MaskOverride, ReadOnlyBehindTheKeyboardProbe) {
  struct Case {
    const char* label;
    int32_t type, subtype;
    std::optional<uint32_t> value;
    bool probed;
    uint16_t controlWord;
    bool queryFails = false;
  };
  const Case cases[] = {
      {"other keyboard", 4, 0x0D00, 0x3F, false, contract::ProgramControlWord},
      {"type 7, other subtype", 7, 0x0100, 0x3F, false, contract::ProgramControlWord},
      {"subtype 0x0D, no value", 7, 0x0D00, std::nullopt, true, contract::ProgramControlWord},
      {"subtype 0x04, all masks", 7, 0x0400, 0x3F, true, 0x133F},
      {"all traps live", 7, 0x0D00, 0x00, true, 0x1300},
      // Only the six mask bits are taken; precision and rounding stay.
      {"upper bits ignored", 7, 0x0D00, 0xFFFFFF35, true, 0x1335},
      // The value's bits 6 and 7 fall on the word's reserved bits.
      {"reserved bits ignored", 7, 0x0D00, 0xED, true, 0x132D},
      // A value longer than four bytes: the query fails and the buffer it
      // leaves is not used.
      {"query fails", 7, 0x0D00, 0x00, true, contract::ProgramControlWord, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOs fake;
    fake.keyboardType = c.type;
    fake.keyboardSubtype = c.subtype;
    fake.registryValue = c.value;
    fake.registryQueryFails = c.queryFails;
    ResetProcess(fake);
    const bool probed = KeyboardTypeProbe();
    EXPECT_EQ(probed, c.probed);
    if (probed) LoadMaskOverride();
    EXPECT_EQ(Frame.DefaultControlWord, c.controlWord);
    EXPECT_EQ(Fake.registryReads.size(), probed ? 1u : 0u);
  }
}

}  // namespace
