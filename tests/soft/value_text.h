// SPDX-License-Identifier: MIT
// An extended value of the software unit as a failure message shows it:
// the sign and exponent field, then the significand, in hexadecimal
// ("3FFF:8000000000000000" for 1).
#pragma once

#include <inttypes.h>
#include <stdio.h>

#include <string>

#include "x87/soft/soft_extended.h"

inline std::string Text(SoftExtended v) {
  char text[24];  // 4 + ':' + 16 digits + NUL
  snprintf(text, sizeof text, "%04X:%016" PRIX64,
           unsigned(v.exponentField | (v.negative ? 0x8000 : 0)), v.significand);
  return text;
}
