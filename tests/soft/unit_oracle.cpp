// SPDX-License-Identifier: MIT
#include "unit_oracle.h"

namespace {

// The unit's memory image of an extended value: the significand, then
// sign and exponent (little-endian, as on every x86).
struct Image {
  // The two fields must stay in this order with no gap: fldt and fstpt move ten bytes, eight of
  // significand at offset 0 and two of sign and exponent at offset 8. Padding behind them is never
  // touched.
  uint64_t significand;
  uint16_t signAndExponent;
};

// Packs the sign into bit 15 above the 15-bit exponent field, so exponentField must stay below
// 0x8000 or it would read as a sign. Minus one, with field 0x3FFF, becomes 0xBFFF.
Image ImageOf(SoftExtended v) {
  return {v.significand, uint16_t(v.exponentField | (v.negative ? 0x8000 : 0))};
}

// Undoes ImageOf bit for bit. Nothing is normalised, so NaN payloads, pseudo-denormals and
// unsupported patterns reach the comparison as the unit left them.
SoftExtended FromImage(const Image& image) {
  return {image.significand, uint16_t(image.signAndExponent & 0x7FFF),
          (image.signAndExponent & 0x8000) != 0};
}

// Every x87 register, for the clobber lists: each sequence leaves the
// stack as it found it, empty.
#define ALL_X87 "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// a OP b with a in ST(0) and b in ST(1): the instruction leaves ST(0).
#define BINARY(name, instruction)                                              \
  UnitOutcome name(SoftExtended a, SoftExtended b, uint16_t control) {         \
    const Image x = ImageOf(a), y = ImageOf(b);                                \
    Image r = {};                                                              \
    uint16_t status = 0, saved = 0;                                            \
    asm volatile("fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\t"                \
                 "fldt %[y]\n\tfldt %[x]\n\t" instruction "\n\t"               \
                 "fnstsw %[sw]\n\tfnclex\n\tfstpt %[r]\n\tfstp %%st(0)\n\t"    \
                 "fninit\n\tfldcw %[saved]"                                              \
                 : [r] "=m"(r), [sw] "=m"(status), [saved] "+m"(saved)         \
                 : [x] "m"(x), [y] "m"(y), [cw] "m"(control)                   \
                 : ALL_X87);                                                   \
    return {FromImage(r), uint16_t(status & 0x3F)};                            \
  }

// OP a with a in ST(0).
#define UNARY(name, instruction)                                               \
  UnitOutcome name(SoftExtended a, uint16_t control) {                         \
    const Image x = ImageOf(a);                                                \
    Image r = {};                                                              \
    uint16_t status = 0, saved = 0;                                            \
    asm volatile("fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\t"                \
                 "fldt %[x]\n\t" instruction "\n\t"                            \
                 "fnstsw %[sw]\n\tfnclex\n\tfstpt %[r]\n\tfninit\n\tfldcw %[saved]"      \
                 : [r] "=m"(r), [sw] "=m"(status), [saved] "+m"(saved)         \
                 : [x] "m"(x), [cw] "m"(control)                               \
                 : ALL_X87);                                                   \
    return {FromImage(r), uint16_t(status & 0x3F)};                            \
  }

// A constant loaded by the instruction.
#define CONSTANT(name, instruction)                                            \
  UnitOutcome name(uint16_t control) {                                         \
    Image r = {};                                                              \
    uint16_t status = 0, saved = 0;                                            \
    asm volatile("fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\t" instruction    \
                 "\n\tfnstsw %[sw]\n\tfnclex\n\tfstpt %[r]\n\tfninit\n\tfldcw %[saved]"  \
                 : [r] "=m"(r), [sw] "=m"(status), [saved] "+m"(saved)         \
                 : [cw] "m"(control)                                           \
                 : ALL_X87);                                                   \
    return {FromImage(r), uint16_t(status & 0x3F)};                            \
  }

}  // namespace

// The macro loads b first and a second, so a ends in ST(0) and the order-sensitive operations give
// a - b and a / b. UnitScale multiplies a by 2 to the power of b truncated toward zero. The
// ten-byte loads raise no denormal or signalling-NaN condition, so those flags come from the
// instruction under test.
BINARY(UnitAdd, "fadd %%st(1), %%st")
BINARY(UnitSubtract, "fsub %%st(1), %%st")
BINARY(UnitMultiply, "fmul %%st(1), %%st")
BINARY(UnitDivide, "fdiv %%st(1), %%st")
BINARY(UnitScale, "fscale")
UNARY(UnitSqrt, "fsqrt")
UNARY(UnitRoundToIntegral, "frndint")
CONSTANT(UnitLog2E, "fldl2e")
CONSTANT(UnitLn2, "fldln2")

UnitOutcome UnitLoadDouble(uint64_t bits, uint16_t control) {
  Image r = {};
  uint16_t status = 0, saved = 0;
  // Stale flags are cleared before the new control word can unmask them. The status is read with a
  // non-waiting instruction and cleared again before fstpt, which waits and would otherwise
  // deliver a pending unmasked exception as a signal. fninit empties the stack but also resets the
  // control word, so the caller's is reloaded last.
  asm volatile("fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\tfldl %[d]\n\t"
               "fnstsw %[sw]\n\tfnclex\n\tfstpt %[r]\n\tfninit\n\tfldcw %[saved]"
               : [r] "=m"(r), [sw] "=m"(status), [saved] "+m"(saved)
               : [d] "m"(bits), [cw] "m"(control)
               : ALL_X87);
  // Widening is exact, so precision control has no effect here. With the denormal condition
  // masked, bits = 1 (2^-1074) gives significand 2^63, exponent field 0x3BCD and flags 0x02.
  return {FromImage(r), uint16_t(status & 0x3F)};
}

// A store that pops: the destination keeps its old bits when an unmasked
// condition stops the store, so it starts as a marker.
#define STORE(name, instruction)                                               \
  UnitBitsOutcome name(SoftExtended a, uint16_t control) {                     \
    const Image x = ImageOf(a);                                                \
    uint64_t r = 0x5A5A5A5A5A5A5A5A;                                           \
    uint16_t status = 0, saved = 0;                                            \
    asm volatile("fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\tfldt %[x]\n\t"   \
                 instruction " %[r]\n\tfnstsw %[sw]\n\tfnclex\n\t"             \
                 "fninit\n\tfldcw %[saved]"                                              \
                 : [r] "+m"(r), [sw] "=m"(status), [saved] "+m"(saved)         \
                 : [x] "m"(x), [cw] "m"(control)                               \
                 : ALL_X87);                                                   \
    return {r, uint16_t(status & 0x3F)};                                       \
  }

// FST m64 leaves the value on the stack: the pop follows the status.
UnitBitsOutcome UnitStoreDouble(SoftExtended a, uint16_t control) {
  const Image x = ImageOf(a);
  // The marker survives only because r is a read-write operand below; as a pure output, this
  // initial value could be discarded.
  uint64_t r = 0x5A5A5A5A5A5A5A5A;
  uint16_t status = 0, saved = 0;
  // fstl rounds to binary64 by the rounding mode in control. The flags are cleared before the
  // fstp, a waiting instruction that would trap on a condition left pending by the store.
  asm volatile("fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\tfldt %[x]\n\t"
               "fstl %[r]\n\tfnstsw %[sw]\n\tfnclex\n\tfstp %%st(0)\n\t"
               "fninit\n\tfldcw %[saved]"
               : [r] "+m"(r), [sw] "=m"(status), [saved] "+m"(saved)
               : [x] "m"(x), [cw] "m"(control)
               : ALL_X87);
  // The mask keeps the six exception flags and drops the stack-fault, summary and condition bits.
  // Storing 2^1024 with all masked, rounding to nearest, gives 0x7FF0000000000000 and flags 0x28,
  // overflow with precision.
  return {r, uint16_t(status & 0x3F)};
}

// The result is a two's complement integer rounded by control: 2.5 to nearest even gives 2 with
// flag 0x20. With invalid masked, a NaN or out-of-range value gives 0x8000000000000000 and flag
// 0x01.
STORE(UnitStoreInt64, "fistpll")

UnitBitsOutcome UnitCompare(SoftExtended a, SoftExtended b, uint16_t control) {
  const Image x = ImageOf(a), y = ImageOf(b);
  uint16_t status = 0, saved = 0;
  // fcompp compares a in ST(0) with b in ST(1) and signals invalid for quiet NaNs too. If an
  // unmasked condition keeps it from popping, fninit still empties the stack.
  asm volatile("fnstcw %[saved]\n\tfnclex\n\tfldcw %[cw]\n\t"
               "fldt %[y]\n\tfldt %[x]\n\tfcompp\n\t"
               "fnstsw %[sw]\n\tfnclex\n\tfninit\n\tfldcw %[saved]"
               : [sw] "=m"(status), [saved] "+m"(saved)
               : [x] "m"(x), [y] "m"(y), [cw] "m"(control)
               : ALL_X87);
  const uint64_t c0 = (status >> 8) & 1, c2 = (status >> 10) & 1, c3 = (status >> 14) & 1;
  // Packs C3, C2 and C0 into three bits: 0 for a > b, 1 for a < b, 4 for equal and 7 for
  // unordered. Comparing 1 with 2 sets only C0, hence 1.
  return {c3 << 2 | c2 << 1 | c0, uint16_t(status & 0x3F)};
}
