// SPDX-License-Identifier: MIT
// The software build's Extended operations: each runs the software
// operation under the unit's control word and records its flags, which
// trap at the return address of the call when unmasked.
#include "soft_instructions.h"

#include <string.h>

#include "soft_operations.h"
#include "soft_unit.h"
#include "transcendental.h"

namespace {

// Runs the pure Soft operations on the fields of Extended values, passes the flags they return to
// SoftRecordFlags, and hands back a value only if that call returns. Flags accumulate in the
// shared SoftUnit from call to call until X87Reset clears them. The functions that use
// RETURN_ADDRESS are noinline because the builtin names the caller of whatever function its code
// ends up in; inlined, they would report an outer call.
#define RETURN_ADDRESS reinterpret_cast<uintptr_t>(__builtin_return_address(0))

// Always inlined into the operation, so that its return address is the
// operation's own.
[[gnu::always_inline]] inline Extended Delivered(SoftResult result, uintptr_t location) {
  SoftRecordFlags(result.flags, location);
  return Extended(result.value);
}

uint64_t BitsOf(Double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

Double DoubleOf(uint64_t bits) {
  Double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// Takes the location from the constructor, because RETURN_ADDRESS here would point into the
// constructor and not at its caller.
[[gnu::noinline]] SoftExtended LoadDouble(Double value, uintptr_t location) {
  return Delivered(SoftLoadDouble(BitsOf(value)), location).fields;
}

}  // namespace

[[gnu::noinline]] Extended::Extended(Double value) : fields(LoadDouble(value, RETURN_ADDRESS)) {}

// An int32_t fits the 64-bit significand exactly, so there are no flags to record.
Extended::Extended(int32_t value) : fields(SoftLoadInt32(value)) {}

[[gnu::noinline]] Extended operator+(Extended a, Extended b) {
  return Delivered(SoftAdd(a.fields, b.fields, SoftUnit.control), RETURN_ADDRESS);
}

[[gnu::noinline]] Extended operator-(Extended a, Extended b) {
  return Delivered(SoftSubtract(a.fields, b.fields, SoftUnit.control), RETURN_ADDRESS);
}

[[gnu::noinline]] Extended operator*(Extended a, Extended b) {
  return Delivered(SoftMultiply(a.fields, b.fields, SoftUnit.control), RETURN_ADDRESS);
}

[[gnu::noinline]] Extended operator/(Extended a, Extended b) {
  return Delivered(SoftDivide(a.fields, b.fields, SoftUnit.control), RETURN_ADDRESS);
}

// Unordered gives false here and in operator>=, so with a NaN !(a < b) does not imply a >= b.
[[gnu::noinline]] bool operator<(Extended a, Extended b) {
  const SoftCompareResult result = SoftCompare(a.fields, b.fields);
  SoftRecordFlags(result.flags, RETURN_ADDRESS);
  return result.order == SoftOrder::Less;
}

[[gnu::noinline]] bool operator>=(Extended a, Extended b) {
  const SoftCompareResult result = SoftCompare(a.fields, b.fields);
  SoftRecordFlags(result.flags, RETURN_ADDRESS);
  return result.order == SoftOrder::Greater || result.order == SoftOrder::Equal;
}

[[gnu::noinline]] void StoreRounded(Double& target, Extended v) {
  const SoftDoubleResult result = SoftStoreDouble(v.fields, SoftUnit.control);
  // Recorded before the write: SoftTrap does not return, so an unmasked flag leaves target as it
  // was.
  SoftRecordFlags(result.flags, RETURN_ADDRESS);
  target = DoubleOf(result.bits);
}

[[gnu::noinline]] Double RoundToDouble(Extended v) {
  const SoftDoubleResult result = SoftStoreDouble(v.fields, SoftUnit.control);
  SoftRecordFlags(result.flags, RETURN_ADDRESS);
  return DoubleOf(result.bits);
}

Extended X87Log2E() { return Extended(SoftLog2E(SoftUnit.control)); }

Extended X87Ln2() { return Extended(SoftLn2(SoftUnit.control)); }

[[gnu::noinline]] Extended X87RoundToIntegral(Extended v) {
  return Delivered(SoftRoundToIntegral(v.fields, SoftUnit.control), RETURN_ADDRESS);
}

// No control word goes in, so the unit's precision and rounding fields do not affect the value;
// its masks still decide whether the flags trap.
[[gnu::noinline]] Extended X87TwoToXMinus1(Extended r) {
  return Delivered(SoftTwoToXMinus1(r.fields), RETURN_ADDRESS);
}

[[gnu::noinline]] Extended X87Scale(Extended v, Extended power) {
  return Delivered(SoftScale(v.fields, power.fields, SoftUnit.control), RETURN_ADDRESS);
}

[[gnu::noinline]] Extended X87YLog2X(Extended y, Extended x) {
  return Delivered(SoftYLog2X(y.fields, x.fields), RETURN_ADDRESS);
}

[[gnu::noinline]] Extended X87Sqrt(Extended v) {
  return Delivered(SoftSqrt(v.fields, SoftUnit.control), RETURN_ADDRESS);
}

[[gnu::noinline]] int64_t X87StoreInt64(Extended v) {
  const SoftInt64Result result = SoftStoreInt64(v.fields, SoftUnit.control);
  SoftRecordFlags(result.flags, RETURN_ADDRESS);
  return result.value;
}

// Clearing the flags matters too: SoftRecordFlags tests the accumulated ones, so a leftover flag,
// once unmasked, would trap at the next recorded operation even if that met nothing.
void X87Reset(const uint16_t& control) { SoftResetUnit(control); }
