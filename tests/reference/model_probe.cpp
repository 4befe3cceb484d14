// SPDX-License-Identifier: MIT
// The estimators, the exponential and the test function, and the unit's
// transcendental instructions alone, under the program's control word, for
// comparison with the exact model (tests/reference/compare_model.py).
// Reads one request a line and answers each with one line; the answers so
// far go out at the request `flush`, which a model that waits for them sends
// (each F2XM1 and FYL2X result as it needs it, or a block of rows at once).
// Values are bit
// patterns in hexadecimal (Double: 16 digits; extended: 20, sign and
// exponent field first):
//   central2|central4|central8 X H
//       -> the estimate of TestFunction, the estimate of a function that
//          records each call and answers as TestFunction, then the number
//          of calls and each call's point:value
//   gauss X H EPS
//       -> the same for GaussDiff with cut-off EPS, the recorded estimate
//          preceded by the window: sigma, norm and the half-count k
//   exp E        -> ExtendedExp(E), extended
//   testfn X     -> TestFunction(X)
//   f2xm1 R      -> F2XM1 of R: 2^R - 1, extended
//   fyl2x Y X    -> FYL2X of Y and X: Y * log2 X, extended
// The traps are live: no row of the model poses one, and one ends the probe
// with a fault signal.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <bit>
#include <vector>

#include "extended_bits.h"
#include "runtime/runtime.h"
#include "schemes/schemes.h"

namespace {

bool ReadDouble(Double& value) {
  uint64_t bits;
  if (scanf("%16" SCNx64, &bits) != 1) return false;
  value = std::bit_cast<Double>(bits);
  return true;
}

bool ReadExtended(Extended& value) {
  char hex[21];
  return scanf("%20s", hex) == 1 && ExtendedFromHex(hex, value);
}

void WriteDouble(Double value) {
  printf(" %016" PRIX64, std::bit_cast<uint64_t>(value));
}

void WriteExtended(Extended value) {
  const ExtendedFields fields = FieldsOf(value);
  printf(" %04X%016" PRIX64, unsigned(SignAndExponentOf(fields)), fields.significand);
}

// The calls of the recording function, in order.
struct Call {
  Double point;
  Double value;
};
std::vector<Call> Calls;

Double RecordingTestFunction(Double x) {
  const Double value = TestFunction(x);
  Calls.push_back({x, value});
  return value;
}

void WriteCalls() {
  printf(" %u", unsigned(Calls.size()));
  for (const Call& call : Calls) {
    WriteDouble(call.point);
    printf(":%016" PRIX64, std::bit_cast<uint64_t>(call.value));
  }
  Calls.clear();
}

const struct {
  const char* name;
  Double (*scheme)(RealFunction, Double, Double);
} CentralSchemes[] = {
    {"central2", CentralDiff2}, {"central4", CentralDiff4}, {"central8", CentralDiff8}};

// The requests of one extended argument and an extended result.
const struct {
  const char* name;
  Extended (*function)(Extended);
} ExtendedFunctions[] = {{"exp", ExtendedExp}, {"f2xm1", X87TwoToXMinus1}};

// Answers one request; false for one it cannot read.
bool Answer(const char* request) {
  for (const auto& central : CentralSchemes) {
    if (strcmp(request, central.name) != 0) continue;
    Double x, h;
    if (!ReadDouble(x) || !ReadDouble(h)) return false;
    WriteDouble(central.scheme(TestFunction, x, h));
    WriteDouble(central.scheme(RecordingTestFunction, x, h));
    WriteCalls();
    return true;
  }
  if (strcmp(request, "gauss") == 0) {
    Double x, h, eps;
    if (!ReadDouble(x) || !ReadDouble(h) || !ReadDouble(eps)) return false;
    WriteDouble(GaussDiff(TestFunction, x, h, eps));
    const GaussWindow window = GaussWindowOf(h, eps);
    WriteDouble(window.sigma);
    WriteDouble(window.norm);
    printf(" %" PRId32, window.halfCount);
    WriteDouble(GaussDiff(RecordingTestFunction, x, h, eps));
    WriteCalls();
    return true;
  }
  for (const auto& unary : ExtendedFunctions) {
    if (strcmp(request, unary.name) != 0) continue;
    Extended e;
    if (!ReadExtended(e)) return false;
    WriteExtended(unary.function(e));
    return true;
  }
  if (strcmp(request, "testfn") == 0) {
    Double x;
    if (!ReadDouble(x)) return false;
    WriteDouble(TestFunction(x));
    return true;
  }
  if (strcmp(request, "fyl2x") == 0) {
    Extended y, x;
    if (!ReadExtended(y) || !ReadExtended(x)) return false;
    WriteExtended(X87YLog2X(y, x));
    return true;
  }
  return false;
}

}  // namespace

int main() {
  ResetFpu();
  char request[10];
  while (scanf("%9s", request) == 1) {
    if (strcmp(request, "flush") == 0) {
      fflush(stdout);
      continue;
    }
    if (!Answer(request)) return 2;
    printf("\n");
  }
  return 0;
}
