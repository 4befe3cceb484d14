// SPDX-License-Identifier: MIT
// The host's own x87 F2XM1 and FYL2X on SoftExtended operands, under a
// given control word: the result and the exception flags the instruction
// raised (read with FNSTSW and cleared with FNCLEX before any waiting
// instruction, so that no unmasked one traps), the caller's control word
// back in place afterwards.  x86 only.
#pragma once

#include <stdint.h>
#include <string.h>

#include "x87/soft/soft_extended.h"

// The program's control word, and the same with every exception masked
// (for the masked responses to invalid operands and overflow).
inline constexpr uint16_t ProgramControlWordForUnit = 0x1332;
inline constexpr uint16_t AllMaskedControlWord = 0x137F;

inline long double HostValueOf(SoftExtended v) {
  unsigned char bytes[sizeof(long double)] = {};
  const uint16_t signAndExponent = uint16_t(v.exponentField | (v.negative ? 0x8000 : 0));
  memcpy(bytes, &v.significand, 8);
  memcpy(bytes + 8, &signAndExponent, 2);
  long double value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

inline SoftExtended SoftValueOf(long double value) {
  unsigned char bytes[sizeof(long double)];
  memcpy(bytes, &value, sizeof value);
  SoftExtended v;
  uint16_t signAndExponent;
  memcpy(&v.significand, bytes, 8);
  memcpy(&signAndExponent, bytes + 8, 2);
  v.exponentField = signAndExponent & 0x7FFF;
  v.negative = (signAndExponent & 0x8000) != 0;
  return v;
}

inline SoftResult HostTwoToXMinus1(SoftExtended x, uint16_t controlWord) {
  long double r = HostValueOf(x);
  uint16_t status, saved;
  asm volatile("fnstcw %2\n\tfldcw %3\n\tfnclex\n\tf2xm1\n\tfnstsw %1\n\tfnclex\n\tfldcw %2"
               : "+t"(r), "=m"(status), "=m"(saved)
               : "m"(controlWord));
  return {SoftValueOf(r), uint16_t(status & 0x3F)};
}

inline SoftResult HostYLog2X(SoftExtended y, SoftExtended x, uint16_t controlWord) {
  long double result;
  uint16_t status, saved;
  asm volatile("fnstcw %2\n\tfldcw %4\n\tfnclex\n\tfyl2x\n\tfnstsw %1\n\tfnclex\n\tfldcw %2"
               : "=t"(result), "=m"(status), "=m"(saved)
               : "0"(HostValueOf(x)), "m"(controlWord), "u"(HostValueOf(y))
               : "st(1)");
  return {SoftValueOf(result), uint16_t(status & 0x3F)};
}
