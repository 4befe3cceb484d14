// SPDX-License-Identifier: MIT
#include "run_sweep.h"

int main() { MainBlock(); }
