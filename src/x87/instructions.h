// SPDX-License-Identifier: MIT
// The x87 instructions the program's arithmetic is defined by, one wrapper
// each, written out as the instruction so that no compiler or library
// substitutes a routine of its own and no constant folding changes a bit.
//
// Where a trap surfaces: the unit raises an unmasked exception at the next
// waiting x87 instruction after the one that met the condition (FWAIT, or
// any x87 instruction but the FN... control ones).  Each wrapper below that
// can meet a condition ends with DIFFSWEEP_SURFACE_TRAP, so the trap
// surfaces inside the wrapper.  Arithmetic that the compiler emits itself
// (the additions, multiplications and divisions of the estimators)
// surfaces at the next x87 instruction after it, and the exception address
// is that instruction's.
#pragma once

#include <stdint.h>

#include "extended.h"

#if defined(DIFFSWEEP_SOFT_X87)
#include "soft/soft_instructions.h"
#else

// The instruction that ends a wrapper which can trap: FNOP, a waiting x87
// instruction that does nothing else.  Not FWAIT: where the x87 is emulated
// in software (the Linux kernel's emulator, CR0.EM set), only the x87
// escape opcodes trap to the emulator, and the processor runs an FWAIT
// itself as a no-op.  The emulator sees an FWAIT only when it looks ahead
// from the instruction before, which it does only when no task switch is
// due; otherwise the pending exception would surface at whatever x87
// instruction came next, or not at all before the run ended.  An FNOP
// traps to the emulator either way, so the exception surfaces at it in
// every run, as on the hardware.
#define DIFFSWEEP_SURFACE_TRAP "\n\tfnop"

// D(v) into `target`: store to binary64 under the current rounding mode
// (FST m64).  An overflow traps here.  Aimed at the Double that keeps the
// result (an array element, say), the store puts it there from the unit
// itself: no temporary, no copy through an SSE register, and a later x87
// load of it reads what this store wrote.
inline void StoreRounded(Double& target, Extended v) {
  asm volatile("fstl %0" DIFFSWEEP_SURFACE_TRAP : "=m"(target) : "t"(v));
}

// The same rounding store, popping v off the register stack (FSTP m64):
// for a result that no instruction loads back soon after, it saves the
// FSTP ST(0) that follows FST when v is not needed any more.  Where the
// next instructions load the result back, StoreRounded: with the load
// right behind the FNOP, some code placements run the sweep a quarter
// slower.
inline void StoreRoundedPopping(Double& target, Extended v) {
  asm volatile("fstpl %0" DIFFSWEEP_SURFACE_TRAP : "=m"(target) : "t"(v) : "st");
}

// D(v), as a value.
inline Double RoundToDouble(Extended v) {
  Double stored;
  StoreRounded(stored, v);
  return stored;
}

// log2 e rounded to the 64-bit significand (FLDL2E).
inline Extended X87Log2E() {
  Extended c;
  asm("fldl2e" : "=t"(c));
  return c;
}

// ln 2 rounded to the 64-bit significand (FLDLN2).
inline Extended X87Ln2() {
  Extended c;
  asm("fldln2" : "=t"(c));
  return c;
}

// v rounded to an integral value under the current rounding mode (FRNDINT).
inline Extended X87RoundToIntegral(Extended v) {
  asm volatile("frndint" DIFFSWEEP_SURFACE_TRAP : "+t"(v));
  return v;
}

// 2^r - 1 for |r| <= 1 (F2XM1).
inline Extended X87TwoToXMinus1(Extended r) {
  asm volatile("f2xm1" DIFFSWEEP_SURFACE_TRAP : "+t"(r));
  return r;
}

// v * 2^trunc(power) (FSCALE).
inline Extended X87Scale(Extended v, Extended power) {
  asm volatile("fscale" DIFFSWEEP_SURFACE_TRAP : "+t"(v) : "u"(power));
  return v;
}

// y * log2 x (FYL2X).
inline Extended X87YLog2X(Extended y, Extended x) {
  Extended result;
  asm volatile("fyl2x" DIFFSWEEP_SURFACE_TRAP : "=t"(result) : "0"(x), "u"(y) : "st(1)");
  return result;
}

// Correctly rounded square root (FSQRT); a negative operand traps.
inline Extended X87Sqrt(Extended v) {
  asm volatile("fsqrt" DIFFSWEEP_SURFACE_TRAP : "+t"(v));
  return v;
}

// v converted to a signed 64-bit integer under the current rounding mode
// (FISTP m64).  A NaN or an out-of-range value traps: no saturation.
inline int64_t X87StoreInt64(Extended v) {
  int64_t stored;
  asm volatile("fistpll %0" DIFFSWEEP_SURFACE_TRAP : "=m"(stored) : "t"(v) : "st");
  return stored;
}

// Hides a constant from the optimiser, so that the operations on it run on
// the unit at run time, where the control word governs them.
inline Extended Unfolded(Extended v) {
  asm("" : "+t"(v));
  return v;
}

// |v| (FABS).
inline Extended X87Abs(Extended v) { return __builtin_fabsl(v); }

// FNINIT, then FLDCW `control`: FNINIT discards pending exceptions and
// register contents, so a reset inside a trap handler starts from a clean
// unit.  It empties the register stack, which the asm cannot declare to
// the compiler: only for a routine of its own, out of line.
inline void X87Reset(const uint16_t& control) {
  asm volatile("fninit\n\tfldcw %0" : : "m"(control));
}
#endif
