// SPDX-License-Identifier: MIT
// How far the host's unit is from the correctly rounded F2XM1 and FYL2X
// (the software ones, which the soft tests hold to MPFR), under the
// program's control word:
//   unit_accuracy random N SEED   N random operands per function (the
//                                 soft tests' distributions), counted by
//                                 the distance in ulps and by where
//   unit_accuracy calls           the calls listed on standard input, as
//                                 tests/soft/table_calls.py writes them;
//                                 each call that differs is listed
// A result that overflows is left out: under the program's control word
// the unit traps there (it is counted apart).
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "host_unit.h"
#include "operand_samples.h"
#include "x87/soft/transcendental.h"

namespace {

constexpr uint16_t FieldOfOne = 16383;

// The signed distance from `correct` to `unit` in ulps of the format (the
// count of representable values between them), for finite values of one
// sign whose exponent fields differ by at most one; otherwise INT64_MAX.
int64_t UlpDistance(SoftExtended unit, SoftExtended correct) {
  if (unit.negative != correct.negative) return INT64_MAX;
  const int fieldGap = int(unit.exponentField) - int(correct.exponentField);
  if (fieldGap < -1 || fieldGap > 1) return INT64_MAX;
  // The position of a value among the representable ones: denormals first,
  // then each binade's 2^63 values.
  auto position = [&](SoftExtended v) {
    const int64_t base = v.exponentField == correct.exponentField ? 0
                         : v.exponentField > correct.exponentField ? INT64_C(1) << 62 : -(INT64_C(1) << 62);
    return base + int64_t((v.significand & ~(uint64_t(1) << 63)) >> 1);
  };
  // Halved above to stay in range; the low bits restore the exact count.
  const int64_t halves = position(unit) - position(correct);
  const int64_t low = int64_t(unit.significand & 1) - int64_t(correct.significand & 1);
  const int64_t distance = 2 * halves + low;
  return unit.negative ? -distance : distance;
}

std::string Hex(SoftExtended v) {
  char text[24];
  snprintf(text, sizeof text, "%04X%016" PRIX64,
           unsigned(v.exponentField | (v.negative ? 0x8000 : 0)), v.significand);
  return text;
}

struct Tally {
  long total = 0, differ = 0, flagsDiffer = 0, overflowLeftOut = 0;
  std::map<int64_t, long> byUlps;
  std::map<std::string, std::pair<long, long>> byPlace;  // differ, total
};

// One call: unit and software side by side.
int64_t Count(Tally& t, SoftResult unit, SoftResult correct, const std::string& place) {
  if (correct.flags & FlagOverflow) {
    ++t.overflowLeftOut;
    return 0;
  }
  ++t.total;
  ++t.byPlace[place].second;
  if (unit.flags != correct.flags) ++t.flagsDiffer;
  const int64_t ulps = UlpDistance(unit.value, correct.value);
  if (ulps == 0) return 0;
  ++t.differ;
  ++t.byUlps[ulps];
  ++t.byPlace[place].first;
  return ulps;
}

void Print(const char* name, const Tally& t) {
  printf("%s: %ld of %ld differ (flags differ on %ld); overflows left out: %ld\n", name, t.differ,
         t.total, t.flagsDiffer, t.overflowLeftOut);
  for (const auto& [ulps, n] : t.byUlps)
    if (ulps == INT64_MAX)
      printf("  further than a binade: %ld\n", n);
    else
      printf("  %+" PRId64 " ulp: %ld\n", ulps, n);
  for (const auto& [place, counts] : t.byPlace)
    printf("  %-28s %ld of %ld\n", place.c_str(), counts.first, counts.second);
}

// Where an operand lies: the binade of |x| below 1, by groups.
std::string TwoToXPlace(SoftExtended x) {
  if (x.exponentField == 0) return x.significand == 0 ? "x = 0" : "|x| denormal";
  const int e = int(x.exponentField) - FieldOfOne;
  if (e < -64) return "|x| < 2^-64";
  char text[48];
  const int low = e >= -4 ? e : e >= -16 ? -16 : -64;
  const int high = e >= -4 ? e + 1 : e >= -16 ? -4 : -16;
  snprintf(text, sizeof text, "x %s 0, |x| in [2^%d, 2^%d)", x.negative ? "<" : ">", low, high);
  return text;
}

std::string YLog2XPlace(SoftExtended x) {
  if (x.exponentField == 0) return "x denormal";
  if (x.significand == uint64_t(1) << 63) return "x a power of two";
  if (x.exponentField == FieldOfOne || x.exponentField == FieldOfOne - 1) return "x in [1/2, 2)";
  return "x elsewhere";
}

int Random(long n, uint64_t seed) {
  Tally f2xm1, fyl2x;
  uint64_t state = seed;
  for (long i = 0; i < n; ++i) {
    const SoftExtended x = RandomTwoToXOperand(state);
    Count(f2xm1, HostTwoToXMinus1(x, ProgramControlWordForUnit), SoftTwoToXMinus1(x), TwoToXPlace(x));
    const OperandPair p = RandomYLog2XOperands(state);
    Count(fyl2x, HostYLog2X(p.y, p.x, ProgramControlWordForUnit), SoftYLog2X(p.y, p.x),
          YLog2XPlace(p.x));
  }
  printf("seed %" PRIu64 "\n", seed);
  Print("F2XM1", f2xm1);
  Print("FYL2X", fyl2x);
  return 0;
}

bool ParseHex(const char* text, SoftExtended& v) {
  unsigned signAndExponent;
  if (strlen(text) != 20 || sscanf(text, "%4x%16" SCNx64, &signAndExponent, &v.significand) != 2)
    return false;
  v.exponentField = uint16_t(signAndExponent & 0x7FFF);
  v.negative = (signAndExponent & 0x8000) != 0;
  return true;
}

int Calls() {
  Tally f2xm1, fyl2x;
  char name[8], first[32], second[32];
  while (scanf("%7s %31s", name, first) == 2) {
    SoftExtended a, b;
    if (!ParseHex(first, a)) return 2;
    if (strcmp(name, "f2xm1") == 0) {
      const SoftResult unit = HostTwoToXMinus1(a, ProgramControlWordForUnit);
      const SoftResult correct = SoftTwoToXMinus1(a);
      if (const int64_t ulps = Count(f2xm1, unit, correct, TwoToXPlace(a)))
        printf("f2xm1 %s: unit %s, correctly rounded %s (%+" PRId64 " ulp)\n", first,
               Hex(unit.value).c_str(), Hex(correct.value).c_str(), ulps);
    } else if (strcmp(name, "fyl2x") == 0 && scanf("%31s", second) == 1 && ParseHex(second, b)) {
      const SoftResult unit = HostYLog2X(a, b, ProgramControlWordForUnit);
      const SoftResult correct = SoftYLog2X(a, b);
      if (const int64_t ulps = Count(fyl2x, unit, correct, YLog2XPlace(b)))
        printf("fyl2x %s %s: unit %s, correctly rounded %s (%+" PRId64 " ulp)\n", first, second,
               Hex(unit.value).c_str(), Hex(correct.value).c_str(), ulps);
    } else {
      return 2;
    }
  }
  Print("F2XM1", f2xm1);
  Print("FYL2X", fyl2x);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "random") == 0)
    return Random(strtol(argv[2], nullptr, 0), strtoull(argv[3], nullptr, 0));
  if (argc == 2 && strcmp(argv[1], "calls") == 0) return Calls();
  fprintf(stderr, "usage: unit_accuracy random N SEED | unit_accuracy calls < CALLS\n");
  return 2;
}
