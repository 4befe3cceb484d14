// SPDX-License-Identifier: MIT
// The optional registry override of the control word's exception masks,
// read only on machines whose keyboard reports type 7 with subtype 0x0D or
// 0x04.
#pragma once

#include <stdint.h>

bool KeyboardTypeProbe();
// Replaces the six mask bits of DefaultControlWord with those of the value
// "FPUMaskValue", when the key and the value exist.
void LoadMaskOverride();
// `word` with its bits 0..5 taken from `value`: precision and rounding
// control never change.
uint16_t ApplyMaskOverride(uint16_t word, uint32_t value);
