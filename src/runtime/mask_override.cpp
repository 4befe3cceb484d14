// SPDX-License-Identifier: MIT
#include "mask_override.h"

#include "../platform/os.h"
#include "runtime.h"

namespace {
constexpr char RuntimeKeyPath[] = "SOFTWARE\\diffsweep\\Runtime";
constexpr char MaskValueName[] = "FPUMaskValue";
}  // namespace

bool KeyboardTypeProbe() {
  if (OsGetKeyboardType(0) != 7) return false;
  const int32_t subtype = (OsGetKeyboardType(1) >> 8) & 0xFF;
  return subtype == 0x0D || subtype == 0x04;
}

uint16_t ApplyMaskOverride(uint16_t word, uint32_t value) {
  return uint16_t((word & 0xFFC0) | (value & 0x3F));
}

void LoadMaskOverride() {
  // A value shorter than four bytes replaces only the low bytes of the
  // start value.  A missing key or value, or one that cannot be read (a
  // value longer than four bytes leaves the buffer undefined), changes
  // nothing.
  uint32_t value = Frame.DefaultControlWord;
  if (OsReadMachineRegistryValue(RuntimeKeyPath, MaskValueName, &value))
    Frame.DefaultControlWord = ApplyMaskOverride(Frame.DefaultControlWord, value);
}
