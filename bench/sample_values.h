// SPDX-License-Identifier: MIT
// The values the benchmarks feed the product's routines, taken from one run
// of the product's own sweep: the points at which it samples the function
// under test and the table's relative errors; plus the floating-point
// set-up of a run.
#pragma once

#include <vector>

#include "x87/extended.h"

// The unit as the program runs it (the control word of ResetFpu) for the
// lifetime of the object; the default unit again afterwards.
class ProductFpu {
 public:
  ProductFpu();
  ~ProductFpu();
  ProductFpu(const ProductFpu&) = delete;
  ProductFpu& operator=(const ProductFpu&) = delete;
};

// GaussCutoffWide, computed by the main block's own routine.
void PrepareCutoff();

struct RecordedTable {
  // Every point at which the sweep calls the function under test, in
  // order: (2 + 4 + 8 + 27 + 43) per line, 23 lines.
  std::vector<Double> samplePoints;
  // The 115 relative errors, line by line.
  std::vector<Extended> errors;
};
RecordedTable RecordTable();
