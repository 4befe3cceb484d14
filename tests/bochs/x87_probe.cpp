// SPDX-License-Identifier: MIT
// Runs x87 instructions on seeded random inputs and prints every result's
// bit pattern, so that the runs on this machine's unit, under QEMU and in
// Bochs can be compared bit for bit (compare_probe.py): the transcendental
// instructions, which an emulator computes with arithmetic of its own, and
// exact ones, on which all must agree.
//
// Output: for each group of inputs a header line
//   "group <exact|approximate> <count> <label>"
// then <count> lines, each one result as 20 hexadecimal digits (sign and
// exponent field, then the significand).  "exact" marks the instructions
// whose result the architecture defines to the bit (correctly rounded or
// exact); every implementation must agree on them.
//
// The unit runs as the program sets it up (ResetFpu: 64-bit significands,
// rounding to nearest, traps for invalid operation, division by zero and
// overflow): the results are those the program would get.  Every input
// lies inside its instruction's domain, so no trap fires; one that did
// would end the run.
#include <stdint.h>
#include <stdio.h>

#include "extended_bits.h"
#include "runtime/runtime.h"
#include "x87/instructions.h"

namespace {

constexpr int InputsPerGroup = 20000;
constexpr uint64_t Seed = 0x6469666673776565;  // "diffswee"

// splitmix64: the same sequence on every platform, from integer arithmetic
// alone.
uint64_t NextRandom(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

// A normal value with a random significand, its binary exponent drawn
// from [low, high], negative half of the time `withSign`.
Extended RandomValue(uint64_t& state, int low, int high, bool withSign) {
  const uint64_t bits = NextRandom(state);
  const int exponent = low + int(bits % uint64_t(high - low + 1));
  const bool negative = withSign && (bits >> 63) != 0;
  return NormalValue(negative, exponent, NextRandom(state));
}

// Uniform over (-1/2, 1/2), as the reduced argument of the program's exp
// is: a 63-bit integer scaled by 2^-64 (exact), with a random sign.
Extended RandomHalfUnit(uint64_t& state) {
  const uint64_t bits = NextRandom(state);
  const Extended magnitude = Extended(bits >> 1) * 0x1p-64L;
  return (bits & 1) != 0 ? -magnitude : magnitude;
}

// The two instructions the program does not use, in the style of
// x87/instructions.h.
// sin v for |v| < 2^63 (FSIN).
Extended X87Sin(Extended v) {
  asm volatile("fsin\n\tfwait" : "+t"(v));
  return v;
}

// The angle of the point (x, y) (FPATAN).
Extended X87Atan2(Extended y, Extended x) {
  Extended result;
  asm volatile("fpatan\n\tfwait" : "=t"(result) : "0"(x), "u"(y) : "st(1)");
  return result;
}

struct Group {
  const char* label;
  bool exact;
  Extended (*run)(uint64_t& state);  // draws the inputs, runs the instruction
};

const Group Groups[] = {
    {"F2XM1 |x| < 1/2", false,
     [](uint64_t& s) { return X87TwoToXMinus1(RandomHalfUnit(s)); }},
    {"F2XM1 1/2 <= |x| < 1", false,
     [](uint64_t& s) { return X87TwoToXMinus1(RandomValue(s, -1, -1, true)); }},
    {"FYL2X", false,
     [](uint64_t& s) {
       const Extended y = RandomValue(s, -4, 4, true);
       return X87YLog2X(y, RandomValue(s, -32, 32, false));
     }},
    {"FPATAN", false,
     [](uint64_t& s) {
       const Extended y = RandomValue(s, -8, 8, true);
       return X87Atan2(y, RandomValue(s, -8, 8, true));
     }},
    {"FSIN", false,
     [](uint64_t& s) { return X87Sin(RandomValue(s, -8, 6, true)); }},
    {"FSCALE", true,
     [](uint64_t& s) {
       const Extended v = RandomValue(s, -64, 64, true);
       return X87Scale(v, RandomValue(s, 0, 6, true));
     }},
    {"FSQRT", true,
     [](uint64_t& s) { return X87Sqrt(RandomValue(s, -64, 64, false)); }},
    {"FRNDINT", true,
     [](uint64_t& s) {
       return X87RoundToIntegral(RandomValue(s, -4, 64, true));
     }},
};

// The 20 hexadecimal digits of a value's bit pattern and a line end.  By
// hand rather than printf: in the emulators every instruction counts, and
// printf would cost ten times the probe's own work.
void PutBits(Extended value) {
  const ExtendedFields f = FieldsOf(value);
  const uint64_t high = SignAndExponentOf(f);
  char line[21];
  for (int i = 0; i < 4; ++i)
    line[i] = "0123456789abcdef"[(high >> (12 - 4 * i)) & 0xF];
  for (int i = 0; i < 16; ++i)
    line[4 + i] = "0123456789abcdef"[(f.significand >> (60 - 4 * i)) & 0xF];
  line[20] = '\n';
  fwrite(line, 1, sizeof line, stdout);
}

}  // namespace

int main() {
  // Fully buffered even on a terminal or a serial line: a write per line
  // would cost a system call per result.
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  ResetFpu();  // as the program starts: FNINIT, then its control word
  uint64_t groupIndex = 0;
  for (const Group& group : Groups) {
    // A stream per group: the inputs of one do not depend on the others.
    uint64_t state = Seed + groupIndex++;
    printf("group %s %d %s\n", group.exact ? "exact" : "approximate",
           InputsPerGroup, group.label);
    for (int i = 0; i < InputsPerGroup; ++i) PutBits(group.run(state));
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
