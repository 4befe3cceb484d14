// SPDX-License-Identifier: MIT
// What the x87 instructions behind every sample of the sweep cost, in
// processor cycles, two ways:
//   throughput  a stream of independent operations (each step loads its
//               own operand, nothing carries from one step to the next):
//               what one more such operation costs when the core has other
//               work to overlap it with;
//   latency     a dependent chain (each step's operand is the last step's
//               result): how long one operation takes from operand to
//               result, with nothing to overlap it with.
// Figures in cycles (cycle_reference.h) per step of each loop.
// Then how F2XM1 overlaps its neighbours: ten or thirty independent x87
// additions beside a chain of F2XM1 (its latency leaves room for them),
// and the same ten additions beside independent F2XM1s (its throughput
// leaves none), or ten integer additions there instead.  Last, the
// product's own TestFunction (exp rounded to Double, ExtendedExp's FRNDINT,
// F2XM1 and FSCALE, and a store-and-reload rounding) on independent points
// and in a chain.  All under the program's control word.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include "cycle_reference.h"
#include "ratio_reporter.h"
#include "sample_values.h"
#include "schemes/schemes.h"

namespace {

constexpr int Steps = 1024;  // per benchmark iteration, in every loop

const double Operand = 0.3;  // inside F2XM1's domain, far from its slow 0
const double Half = 0.5;     // x = 0.5 - F2XM1(x) settles near 0.283
const double One = 1.0;
const double Divisor = 1.0000001;  // chains of divisions or products that stay normal

// ---- throughput: independent operations --------------------------------------

// F2XM1 of the operand [x], its result dropped.
#define DIFFSWEEP_F2XM1 "fldl %[x]\n\tf2xm1\n\tfstp %%st(0)\n\t"

// Five dependent x87 additions (doublings of 1) on a slot of their own.
#define DIFFSWEEP_FADD5 \
  "fld1\n\t"            \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fadd %%st(0), %%st\n\t" \
  "fstp %%st(0)\n\t"

void F2xm1Stream() {
  for (int i = 0; i < Steps; ++i) asm volatile(DIFFSWEEP_F2XM1 : : [x] "m"(Operand) : "st");
}

void FscaleStream() {
  for (int i = 0; i < Steps; ++i)
    asm volatile("fld1\n\tfldl %[x]\n\tfscale\n\tfstp %%st(0)\n\tfstp %%st(0)"
                 : : [x] "m"(Operand) : "st", "st(1)");
}

void FrndintStream() {
  for (int i = 0; i < Steps; ++i)
    asm volatile("fldl %[x]\n\tfrndint\n\tfstp %%st(0)" : : [x] "m"(Operand) : "st");
}

void FmulStream() {
  for (int i = 0; i < Steps; ++i)
    asm volatile("fldl %[x]\n\tfmull %[d]\n\tfstp %%st(0)"
                 : : [x] "m"(Operand), [d] "m"(Divisor) : "st");
}

void FdivStream() {
  for (int i = 0; i < Steps; ++i)
    asm volatile("fldl %[x]\n\tfdivl %[d]\n\tfstp %%st(0)"
                 : : [x] "m"(Operand), [d] "m"(Divisor) : "st");
}

// A rounding to Double as the sweep makes it: store (FST m64), FNOP, and
// the load of the stored value.
void StoreReloadStream() {
  double slot;
  for (int i = 0; i < Steps; ++i)
    asm volatile("fldl %[x]\n\tfstpl %[s]" DIFFSWEEP_SURFACE_TRAP "\n\tfldl %[s]\n\tfstp %%st(0)"
                 : [s] "=m"(slot) : [x] "m"(Operand) : "st");
}

void Fadd10Stream() {
  for (int i = 0; i < Steps; ++i) asm volatile(DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 : : : "st");
}

void F2xm1WithFadd10Stream() {
  for (int i = 0; i < Steps; ++i)
    asm volatile(DIFFSWEEP_F2XM1 DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 : : [x] "m"(Operand) : "st");
}

void F2xm1WithAdd10Stream() {
  for (int i = 0; i < Steps; ++i) {
    int32_t count = i;
    asm volatile(DIFFSWEEP_F2XM1 DIFFSWEEP_ADD10 : "+r"(count) : [x] "m"(Operand) : "st", "cc");
  }
}

// ---- latency: dependent chains ---------------------------------------------
// The whole chain is one asm statement, its loop counter in ECX: the
// chain's value stays on the register stack ("+t") from step to step,
// with no store and reload of the compiler's between steps.
#define DIFFSWEEP_CHAIN(body) "movl %[steps], %%ecx\n1:\n\t" body "decl %%ecx\n\tjnz 1b"

// A chain from `start`, each step `body`, which may read `operand` as [c]
// and use the stack registers named after it.
#define DIFFSWEEP_CHAIN_OF(start, body, operand, ...)                  \
  Extended x = start;                                                  \
  asm volatile(DIFFSWEEP_CHAIN(body)                                   \
               : "+t"(x) : [c] "m"(operand), [steps] "i"(Steps)        \
               : "ecx", "cc" __VA_OPT__(,) __VA_ARGS__)

void FsubChain() { DIFFSWEEP_CHAIN_OF(Operand, "fsubrl %[c]\n\t", Half); }

// x = 0.5 - (2^x - 1): F2XM1 and one subtraction per step.
void F2xm1Chain() { DIFFSWEEP_CHAIN_OF(Operand, "f2xm1\n\tfsubrl %[c]\n\t", Half); }

// The same chain with ten or thirty x87 additions of their own in each step.
void F2xm1ChainWithFadd10() {
  DIFFSWEEP_CHAIN_OF(Operand,
                     "f2xm1\n\t" DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 "fsubrl %[c]\n\t",
                     Half, "st(1)");
}

void F2xm1ChainWithFadd30() {
  DIFFSWEEP_CHAIN_OF(Operand,
                     "f2xm1\n\t" DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 DIFFSWEEP_FADD5
                     DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 DIFFSWEEP_FADD5 "fsubrl %[c]\n\t",
                     Half, "st(1)");
}

// x = 0.5 - FRNDINT(x): 0.5 at every step from the first on.
void FrndintChain() { DIFFSWEEP_CHAIN_OF(Operand, "frndint\n\tfsubrl %[c]\n\t", Half); }

void FmulChain() { DIFFSWEEP_CHAIN_OF(One, "fmull %[c]\n\t", Divisor); }

void FdivChain() { DIFFSWEEP_CHAIN_OF(One, "fdivl %[c]\n\t", Divisor); }

// x = x * 2^1: the chain doubles x each step, 2^1024 at the end ([c] unread).
void FscaleChain() {
  DIFFSWEEP_CHAIN_OF(One, "fld1\n\tfxch\n\tfscale\n\tfstp %%st(1)\n\t", One, "st(1)");
}

#undef DIFFSWEEP_CHAIN_OF

void StoreReloadChain() {
  Extended x = Operand;
  double slot;
  asm volatile(DIFFSWEEP_CHAIN("fstpl %[s]" DIFFSWEEP_SURFACE_TRAP "\n\tfldl %[s]\n\t")
               : "+t"(x), [s] "=m"(slot) : [steps] "i"(Steps) : "ecx", "cc");
}

#undef DIFFSWEEP_CHAIN
#undef DIFFSWEEP_FADD5
#undef DIFFSWEEP_F2XM1

// ---- the product's exponential ---------------------------------------------

// TestFunction at one point, step after step: nothing carries.
void TestFunctionStream() {
  for (int i = 0; i < Steps; ++i) {
    Double y = TestFunction(Operand);
    benchmark::DoNotOptimize(y);
  }
}

// x = TestFunction(-x) = D(e^-x): settles at 0.567, each step's point the
// last step's value.
void TestFunctionChain() {
  Double x = Operand;
  for (int i = 0; i < Steps; ++i) x = TestFunction(-x);
  benchmark::DoNotOptimize(x);
}

template <void (*... loops)()>
void Run(benchmark::State& state) {
  ProductFpu fpu;
  for (auto _ : state) (loops(), ...);
  state.SetItemsProcessed(state.iterations() * Steps);
}

// Cycles per step of a loop.
RatioFigure StepCycles(const char* label, const char* benchmark) {
  return Cycles(label, benchmark, Steps);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterCycleReference();
  benchmark::RegisterBenchmark("throughput/f2xm1", Run<F2xm1Stream>);
  benchmark::RegisterBenchmark("throughput/fscale", Run<FscaleStream>);
  benchmark::RegisterBenchmark("throughput/frndint", Run<FrndintStream>);
  benchmark::RegisterBenchmark("throughput/fmul", Run<FmulStream>);
  benchmark::RegisterBenchmark("throughput/fdiv", Run<FdivStream>);
  benchmark::RegisterBenchmark("throughput/store_reload", Run<StoreReloadStream>);
  benchmark::RegisterBenchmark("throughput/fadd10", Run<Fadd10Stream>);
  benchmark::RegisterBenchmark("throughput/f2xm1_then_fadd10", Run<F2xm1Stream, Fadd10Stream>);
  benchmark::RegisterBenchmark("throughput/f2xm1_with_fadd10", Run<F2xm1WithFadd10Stream>);
  benchmark::RegisterBenchmark("throughput/f2xm1_with_add10", Run<F2xm1WithAdd10Stream>);
  benchmark::RegisterBenchmark("latency/fsub", Run<FsubChain>);
  benchmark::RegisterBenchmark("latency/f2xm1_fsub", Run<F2xm1Chain>);
  benchmark::RegisterBenchmark("latency/f2xm1_fsub_with_fadd10", Run<F2xm1ChainWithFadd10>);
  benchmark::RegisterBenchmark("latency/f2xm1_fsub_with_fadd30", Run<F2xm1ChainWithFadd30>);
  benchmark::RegisterBenchmark("latency/frndint_fsub", Run<FrndintChain>);
  benchmark::RegisterBenchmark("latency/fmul", Run<FmulChain>);
  benchmark::RegisterBenchmark("latency/fscale", Run<FscaleChain>);
  benchmark::RegisterBenchmark("latency/fdiv", Run<FdivChain>);
  benchmark::RegisterBenchmark("latency/store_reload", Run<StoreReloadChain>);
  benchmark::RegisterBenchmark("throughput/TestFunction", Run<TestFunctionStream>);
  benchmark::RegisterBenchmark("latency/TestFunction", Run<TestFunctionChain>);
  return RunWithRatios(
      argc, argv,
      {StepCycles("cycles: F2XM1, independent", "throughput/f2xm1"),
       StepCycles("cycles: FSCALE, independent", "throughput/fscale"),
       StepCycles("cycles: FRNDINT, independent", "throughput/frndint"),
       StepCycles("cycles: FMUL, independent", "throughput/fmul"),
       StepCycles("cycles: FDIV, independent", "throughput/fdiv"),
       StepCycles("cycles: store-reload, independent", "throughput/store_reload"),
       StepCycles("cycles: 10 FADD, independent", "throughput/fadd10"),
       StepCycles("cycles: FSUB chain", "latency/fsub"),
       StepCycles("cycles: F2XM1+FSUB chain", "latency/f2xm1_fsub"),
       StepCycles("cycles: F2XM1+FSUB chain, 10 FADD", "latency/f2xm1_fsub_with_fadd10"),
       StepCycles("cycles: F2XM1+FSUB chain, 30 FADD", "latency/f2xm1_fsub_with_fadd30"),
       StepCycles("cycles: FRNDINT+FSUB chain", "latency/frndint_fsub"),
       StepCycles("cycles: FMUL chain", "latency/fmul"),
       StepCycles("cycles: FSCALE chain", "latency/fscale"),
       StepCycles("cycles: FDIV chain", "latency/fdiv"),
       StepCycles("cycles: store-reload chain", "latency/store_reload"),
       StepCycles("cycles: TestFunction, independent", "throughput/TestFunction"),
       StepCycles("cycles: TestFunction chain", "latency/TestFunction"),
       {"F2XM1 chain with 10 FADD / without", "latency/f2xm1_fsub_with_fadd10",
        "latency/f2xm1_fsub"},
       {"F2XM1 chain with 30 FADD / without", "latency/f2xm1_fsub_with_fadd30",
        "latency/f2xm1_fsub"},
       {"F2XM1 with 10 FADD / then 10 FADD", "throughput/f2xm1_with_fadd10",
        "throughput/f2xm1_then_fadd10"},
       {"F2XM1 with 10 integer adds / F2XM1", "throughput/f2xm1_with_add10",
        "throughput/f2xm1"}});
}
