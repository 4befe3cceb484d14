// The values the benchmarks feed the product's routines: the arguments of
// the table's exp evaluations and its relative errors, computed with the
// product's own estimators, plus the floating-point set-up of a run.
#pragma once

#include <vector>

#include "schemes/extended.h"

// The unit as the program runs it (the control word of ResetFpu) for the
// lifetime of the object; the default unit again afterwards.
class ProductFpu {
 public:
  ProductFpu();
  ~ProductFpu();
  ProductFpu(const ProductFpu&) = delete;
  ProductFpu& operator=(const ProductFpu&) = delete;
};

// GaussCutoffWide, computed as the main block does before the sweep.
void PrepareCutoff();

// Every argument ExtendedExp gets from one table, in the program's order:
// 2 + 4 + 8 + 2*27 + 2*43 per line, 23 lines.
std::vector<Extended> TableExpArguments();
inline constexpr int TableExpCount = 3542;

// The table's 115 relative errors, line by line.
std::vector<Extended> TableErrors();
