// SPDX-License-Identifier: MIT
// Number text: FormatExtended(v, 12) beside glibc's snprintf "%12.3LE" and
// std::to_chars(scientific, 3) on the same values: the table's 115 relative
// errors, a wide random spread of magnitudes, and classes of value that take
// different paths (the unit range, extremes, denormals, integers, zero,
// infinities and NaNs).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "extended_bits.h"
#include "ratio_reporter.h"
#include "report/format_extended.h"
#include "sample_values.h"

namespace {

constexpr int SampleSize = 4096;

// Normal numbers whose binary exponent is drawn from [low, high].
std::vector<Extended> Normals(int low, int high, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> exponent(low, high);
  std::vector<Extended> out;
  for (int i = 0; i < SampleSize; ++i) {
    // One draw per statement: the same samples from every compiler.
    const uint64_t significand = random();
    const bool negative = (random() & 1) != 0;
    out.push_back(NormalValue(negative, exponent(random), significand));
  }
  return out;
}

std::vector<Extended> Denormals() {
  std::mt19937_64 random(7);
  std::vector<Extended> out;
  for (int i = 0; i < SampleSize; ++i) {
    // Leading zeros of every count: the whole denormal range.
    const uint64_t significand = (random() | 1) >> (random() % 63 + 1);
    out.push_back(ExtendedFromBits(uint16_t((random() & 1) << 15), significand));
  }
  return out;
}

std::vector<Extended> Integers() {
  std::mt19937_64 random(11);
  std::vector<Extended> out;
  for (int i = 0; i < SampleSize; ++i)
    out.push_back(Extended(random() % 1000000 + 1));
  return out;
}

std::vector<Extended> Zeros() { return {0.0L, -0.0L}; }

std::vector<Extended> Specials() {
  return {__builtin_infl(), -__builtin_infl(), __builtin_nanl(""),
          -__builtin_nanl("")};
}

struct ValueClass {
  const char* name;
  std::vector<Extended> values;
};

std::vector<ValueClass> Classes() {
  std::vector<Extended> table = RecordTable().errors;
  return {
      {"table", table},
      // Every finite binary exponent, uniformly: the extremes dominate.
      {"wide", Normals(-16382, 16383, 1)},
      // About 1e-30 to 1e30.
      {"decimal30", Normals(-100, 100, 2)},
      {"unit", Normals(0, 3, 3)},  // [1, 16): no scaling step
      {"extreme", Normals(12000, 16383, 4)},
      {"denormal", Denormals()},
      {"integer", Integers()},
      {"zero", Zeros()},
      {"inf_nan", Specials()},
  };
}

void WithFormatExtended(benchmark::State& state,
                        const std::vector<Extended>& values) {
  ProductFpu fpu;  // as the program formats: the product's control word
  for (auto _ : state)
    for (const Extended v : values) {
      RealText text = FormatExtended(v, 12);
      benchmark::DoNotOptimize(text);
    }
  state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

void WithSnprintf(benchmark::State& state,
                  const std::vector<Extended>& values) {
  for (auto _ : state)
    for (const Extended v : values) {
      char text[64];
      std::snprintf(text, sizeof text, "%12.3LE", v);
      benchmark::DoNotOptimize(text);
    }
  state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

void WithToChars(benchmark::State& state,
                 const std::vector<Extended>& values) {
  for (auto _ : state)
    for (const Extended v : values) {
      char text[64];
      const auto end = std::to_chars(text, text + sizeof text, v,
                                     std::chars_format::scientific, 3);
      benchmark::DoNotOptimize(text);
      benchmark::DoNotOptimize(end.ptr);
    }
  state.SetItemsProcessed(state.iterations() * int64_t(values.size()));
}

// How often the four digits of FormatExtended differ from snprintf's,
// which rounds the exact value; FormatExtended rounds its scaled
// approximation half-up.
int DigitDisagreements(const std::vector<Extended>& values) {
  ProductFpu fpu;
  int count = 0;
  for (const Extended v : values) {
    if (!std::isfinite(v)) continue;
    const RealText ours = FormatExtended(v, 12);
    char theirs[64];
    std::snprintf(theirs, sizeof theirs, "%.3LE", v);
    // Ours: sign or space, digit, point, three digits.  Theirs: an optional
    // sign, then the same.
    const char* digits = theirs[0] == '-' ? theirs + 1 : theirs;
    const bool same = ours.chars[1] == digits[0] &&
                      std::memcmp(ours.chars + 3, digits + 2, 3) == 0;
    if (!same) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<ValueClass> classes = Classes();
  std::vector<RatioFigure> ratios;
  std::printf("digits that differ from snprintf's (first four):");
  for (const ValueClass& c : classes) {
    const std::string name = c.name;
    benchmark::RegisterBenchmark(("FormatExtended/" + name).c_str(),
                                 WithFormatExtended, c.values);
    benchmark::RegisterBenchmark(("snprintf/" + name).c_str(), WithSnprintf, c.values);
    benchmark::RegisterBenchmark(("to_chars/" + name).c_str(), WithToChars, c.values);
    ratios.push_back({"snprintf / FormatExtended, " + name, "snprintf/" + name,
                      "FormatExtended/" + name});
    ratios.push_back({"to_chars / FormatExtended, " + name, "to_chars/" + name,
                      "FormatExtended/" + name});
    std::printf(" %s %d/%zu", c.name, DigitDisagreements(c.values),
                c.values.size());
  }
  std::printf("\n");
  return RunWithRatios(argc, argv, ratios);
}
