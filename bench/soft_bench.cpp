// SPDX-License-Identifier: MIT
// What each operation of the software x87 (src/x87/soft/) costs beside the
// unit's instruction, on the same operands, under the program's control
// word: for every operation a software benchmark (the pure function of
// soft_operations.h or transcendental.h, its result kept) and a unit
// benchmark (the instruction in an independent stream: load, operate,
// store), each over the same Operands values per iteration.  Printed: each
// side's cycles per operation (cycle_reference.h) and the ratio software /
// unit, all taken round by round.  The software side is the arithmetic
// alone: the software build's wrappers (soft_instructions.cpp) add a call
// and the recording of the flags around each.
//
// The operands are those of the table's kind: F2XM1 on x in [-1/2, 1/2]
// (where the program's exponential reduces its argument), FYL2X on
// y = ln 2 and x over the binades from 1 to 2^64 (the program takes the
// logarithm of two large reciprocals), the basic operations on values near
// 1 with full 64-bit significands.  F2XM1 and FYL2X are timed again with
// their rounding loop started at 128 bits instead of the default (the
// results are the same: the loop ends only on a decided rounding).
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "cycle_reference.h"
#include "ratio_reporter.h"
#include "sample_values.h"
#include "soft/host_unit.h"
#include "x87/soft/soft_operations.h"
#include "x87/soft/transcendental.h"
#include "x87/instructions.h"
#include "x87/soft/transcendental_from.h"

namespace {

constexpr int Operands = 64;  // per benchmark iteration, in every loop

struct OperandSet {
  SoftExtended a[Operands];
  SoftExtended b[Operands];
  long double hostA[Operands];
  long double hostB[Operands];
};

// A fixed sequence of 53-bit fractions in [0, 1) (an LCG's top bits).
struct Fractions {
  uint64_t state = 1;
  long double Next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (long double)(state >> 11) / 9007199254740992.0L;  // 2^53
  }
};

void Fill(OperandSet& set, int i, long double a, long double b) {
  set.hostA[i] = a;
  set.hostB[i] = b;
  set.a[i] = SoftValueOf(a);
  set.b[i] = SoftValueOf(b);
}

// x in [-1/2, 1/2].
OperandSet TwoToXOperands() {
  OperandSet set;
  Fractions f;
  for (int i = 0; i < Operands; ++i) Fill(set, i, f.Next() - 0.5L, 0);
  return set;
}

// a = y = ln 2, b = x = (1 + f) 2^k for k = 0 ... 63.
OperandSet LogOperands() {
  OperandSet set;
  Fractions f;
  long double power = 1;
  for (int i = 0; i < Operands; ++i, power *= 2)
    Fill(set, i, 0.693147180559945309417L, (1 + f.Next()) * power);
  return set;
}

// a and b near 1, each the product of two fractions' values: a full
// 64-bit significand, so that the results round.
OperandSet NearOneOperands() {
  OperandSet set;
  Fractions f;
  for (int i = 0; i < Operands; ++i)
    Fill(set, i, (0.75L + f.Next()) * (0.75L + f.Next()), (0.75L + f.Next()) * (0.75L + f.Next()));
  return set;
}

// a near 1000 or 10^6, for the integer roundings; b a small integer power.
OperandSet IntegerOperands() {
  OperandSet set;
  Fractions f;
  for (int i = 0; i < Operands; ++i)
    Fill(set, i, (1 + f.Next()) * 1000.0L * (1 + 999 * (i & 1)), (long double)(i % 17 - 8));
  return set;
}

const OperandSet TwoToX = TwoToXOperands();
const OperandSet Logs = LogOperands();
const OperandSet NearOne = NearOneOperands();
const OperandSet Integers = IntegerOperands();

constexpr uint16_t Control = ProgramControlWordForUnit;

// ---- the software operations ------------------------------------------------

template <typename Operation>
void SoftLoop(benchmark::State& state, const OperandSet& set, Operation operation) {
  for (auto _ : state)
    for (int i = 0; i < Operands; ++i) {
      auto result = operation(set.a[i], set.b[i]);
      benchmark::DoNotOptimize(result);
    }
  state.SetItemsProcessed(state.iterations() * Operands);
}

// Each software benchmark: its name, its operands, the operation on (a, b).
#define DIFFSWEEP_SOFT(name, set, expression)                              \
  void name(benchmark::State& state) {                                     \
    SoftLoop(state, set, [](SoftExtended a, SoftExtended b) {              \
      (void)a;                                                             \
      (void)b;                                                             \
      return expression;                                                   \
    });                                                                    \
  }

DIFFSWEEP_SOFT(SoftF2xm1, TwoToX, SoftTwoToXMinus1(a))
DIFFSWEEP_SOFT(SoftF2xm1From128, TwoToX, TwoToXMinus1From(a, 128))
DIFFSWEEP_SOFT(SoftFyl2x, Logs, SoftYLog2X(a, b))
DIFFSWEEP_SOFT(SoftFyl2xFrom128, Logs, YLog2XFrom(a, b, 128))
DIFFSWEEP_SOFT(SoftFadd, NearOne, SoftAdd(a, b, Control))
DIFFSWEEP_SOFT(SoftFmul, NearOne, SoftMultiply(a, b, Control))
DIFFSWEEP_SOFT(SoftFdiv, NearOne, SoftDivide(a, b, Control))
DIFFSWEEP_SOFT(SoftFsqrt, NearOne, SoftSqrt(a, Control))
DIFFSWEEP_SOFT(SoftFstM64, NearOne, SoftStoreDouble(a, Control))
DIFFSWEEP_SOFT(SoftFrndint, Integers, SoftRoundToIntegral(a, Control))
DIFFSWEEP_SOFT(SoftFscale, Integers, SoftScale(a, b, Control))
DIFFSWEEP_SOFT(SoftFistp, Integers, SoftStoreInt64(a, Control))

#undef DIFFSWEEP_SOFT

// ---- the unit's instructions ---------------------------------------------------
// Each step loads its operands, runs the instruction and stores the result:
// nothing carries from one step to the next (the throughput of x87_bench).

#define DIFFSWEEP_UNIT(name, set, code, ...)                                   \
  void name(benchmark::State& state) {                                         \
    ProductFpu fpu;                                                            \
    for (auto _ : state) {                                                     \
      for (int i = 0; i < Operands; ++i) {                                     \
        long double r;                                                         \
        asm volatile(code : [r] "=m"(r)                                        \
                     : [a] "m"(set.hostA[i]), [b] "m"(set.hostB[i])            \
                     : "st" __VA_OPT__(,) __VA_ARGS__);                        \
      }                                                                        \
    }                                                                          \
    state.SetItemsProcessed(state.iterations() * Operands);                   \
  }

DIFFSWEEP_UNIT(UnitF2xm1, TwoToX, "fldt %[a]\n\tf2xm1\n\tfstpt %[r]")
DIFFSWEEP_UNIT(UnitFyl2x, Logs, "fldt %[a]\n\tfldt %[b]\n\tfyl2x\n\tfstpt %[r]", "st(1)")
DIFFSWEEP_UNIT(UnitFadd, NearOne, "fldt %[a]\n\tfldt %[b]\n\tfaddp\n\tfstpt %[r]", "st(1)")
DIFFSWEEP_UNIT(UnitFmul, NearOne, "fldt %[a]\n\tfldt %[b]\n\tfmulp\n\tfstpt %[r]", "st(1)")
DIFFSWEEP_UNIT(UnitFdiv, NearOne, "fldt %[a]\n\tfldt %[b]\n\tfdivrp\n\tfstpt %[r]", "st(1)")
DIFFSWEEP_UNIT(UnitFsqrt, NearOne, "fldt %[a]\n\tfsqrt\n\tfstpt %[r]")
// FST m64 into the low half of r, and FISTP m64 into it, each followed by
// the instruction at which the program's wrappers surface a trap.
DIFFSWEEP_UNIT(UnitFstM64, NearOne, "fldt %[a]\n\tfstpl %[r]" DIFFSWEEP_SURFACE_TRAP)
DIFFSWEEP_UNIT(UnitFrndint, Integers, "fldt %[a]\n\tfrndint\n\tfstpt %[r]")
DIFFSWEEP_UNIT(UnitFscale, Integers,
               "fldt %[b]\n\tfldt %[a]\n\tfscale\n\tfstpt %[r]\n\tfstp %%st(0)", "st(1)")
DIFFSWEEP_UNIT(UnitFistp, Integers, "fldt %[a]\n\tfistpll %[r]" DIFFSWEEP_SURFACE_TRAP)

#undef DIFFSWEEP_UNIT

struct Operation {
  const char* name;
  void (*soft)(benchmark::State&);
  void (*unit)(benchmark::State&);
};

constexpr Operation Compared[] = {
    {"F2XM1", SoftF2xm1, UnitF2xm1},     {"FYL2X", SoftFyl2x, UnitFyl2x},
    {"FADD", SoftFadd, UnitFadd},         {"FMUL", SoftFmul, UnitFmul},
    {"FDIV", SoftFdiv, UnitFdiv},         {"FSQRT", SoftFsqrt, UnitFsqrt},
    {"FST m64", SoftFstM64, UnitFstM64},  {"FRNDINT", SoftFrndint, UnitFrndint},
    {"FSCALE", SoftFscale, UnitFscale},   {"FISTP m64", SoftFistp, UnitFistp},
};

std::string SoftName(const Operation& o) { return std::string("soft/") + o.name; }
std::string UnitName(const Operation& o) { return std::string("unit/") + o.name; }

RatioFigure OperationCycles(const std::string& label, const std::string& benchmark) {
  return Cycles(label.c_str(), benchmark.c_str(), Operands);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCycleReference();
  std::vector<RatioFigure> figures;
  for (const Operation& o : Compared) {
    benchmark::RegisterBenchmark(SoftName(o).c_str(), o.soft);
    benchmark::RegisterBenchmark(UnitName(o).c_str(), o.unit);
    figures.push_back(OperationCycles(std::string("cycles: software ") + o.name, SoftName(o)));
    figures.push_back(OperationCycles(std::string("cycles: unit ") + o.name, UnitName(o)));
    figures.push_back({std::string(o.name) + ": software / unit", SoftName(o), UnitName(o)});
  }
  benchmark::RegisterBenchmark("soft/F2XM1 from 128 bits", SoftF2xm1From128);
  benchmark::RegisterBenchmark("soft/FYL2X from 128 bits", SoftFyl2xFrom128);
  figures.push_back({"F2XM1: default / from 128 bits", "soft/F2XM1", "soft/F2XM1 from 128 bits"});
  figures.push_back({"FYL2X: default / from 128 bits", "soft/FYL2X", "soft/FYL2X from 128 bits"});
  return RunWithRatios(argc, argv, figures);
}
