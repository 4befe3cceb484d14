// SPDX-License-Identifier: MIT
// How the processor overlaps F2XM1, the instruction behind every sample of
// the sweep, with the work around it.  Each iteration evaluates F2XM1 on an
// operand of its own (nothing carries from one iteration to the next), so
// an out-of-order core may run its neighbours while F2XM1 is in flight:
//   f2xm1             F2XM1 alone;
//   fadd10            ten independent x87 additions alone (two chains of
//                     five);
//   f2xm1_then_fadd10 the two loops one after the other: the sum of both;
//   f2xm1_with_fadd10 the additions in the same iteration as F2XM1;
//   f2xm1_with_add10  ten integer additions in the same iteration instead.
// A ratio "with / then" near 1 means the x87 neighbours wait for F2XM1; one
// near the F2XM1 share means they overlap.  "with integer adds / F2XM1"
// near 1 means the integer neighbours cost nothing.  All under the
// program's control word.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include "ratio_reporter.h"
#include "sample_values.h"

namespace {

constexpr int Iterations = 1024;

const double Operand = 0.3;  // inside F2XM1's domain, far from its slow 0

// F2XM1 of the operand [x], its result dropped.
#define DIFFSWEEP_F2XM1 "fldl %[x]\n\tf2xm1\n\tfstp %%st(0)\n\t"

void F2xm1Loop() {
  for (int i = 0; i < Iterations; ++i) asm volatile(DIFFSWEEP_F2XM1 : : [x] "m"(Operand) : "st");
}

#define DIFFSWEEP_FADD5 \
  "fld1\n\t"            \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fstp %%st(0)\n\t"

void Fadd10Loop() {
  for (int i = 0; i < Iterations; ++i)
    asm volatile(DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 : : : "st");
}

void F2xm1WithFadd10Loop() {
  for (int i = 0; i < Iterations; ++i)
    asm volatile(DIFFSWEEP_F2XM1 DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 : : [x] "m"(Operand) : "st");
}

void F2xm1WithAdd10Loop() {
  for (int i = 0; i < Iterations; ++i) {
    int32_t count = i;
    asm volatile(DIFFSWEEP_F2XM1
                 "addl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\t"
                 "addl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\taddl $1, %0\n\t"
                 "addl $1, %0\n\taddl $1, %0"
                 : "+r"(count) : [x] "m"(Operand) : "st", "cc");
  }
}

#undef DIFFSWEEP_FADD5
#undef DIFFSWEEP_F2XM1

template <void (*... loops)()>
void Run(benchmark::State& state) {
  ProductFpu fpu;
  for (auto _ : state) (loops(), ...);
  state.SetItemsProcessed(state.iterations() * Iterations);
}

}  // namespace

int main(int argc, char** argv) {
  WithMinimum(benchmark::RegisterBenchmark("x87/f2xm1", Run<F2xm1Loop>));
  WithMinimum(benchmark::RegisterBenchmark("x87/fadd10", Run<Fadd10Loop>));
  WithMinimum(benchmark::RegisterBenchmark("x87/f2xm1_then_fadd10",
                                           Run<F2xm1Loop, Fadd10Loop>));
  WithMinimum(benchmark::RegisterBenchmark("x87/f2xm1_with_fadd10",
                                           Run<F2xm1WithFadd10Loop>));
  WithMinimum(benchmark::RegisterBenchmark("x87/f2xm1_with_add10",
                                           Run<F2xm1WithAdd10Loop>));
  return RunWithRatios(
      argc, argv,
      {{"F2XM1 / F2XM1 then 10 FADD", "x87/f2xm1", "x87/f2xm1_then_fadd10"},
       {"F2XM1 with 10 FADD / then 10 FADD", "x87/f2xm1_with_fadd10",
        "x87/f2xm1_then_fadd10"},
       {"F2XM1 with 10 integer adds / F2XM1", "x87/f2xm1_with_add10", "x87/f2xm1"}});
}
