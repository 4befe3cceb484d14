// SPDX-License-Identifier: MIT
// The runtime-error report's layout: one line, filled in place from a fixed
// template.  Positions count from 1, as in the template below.
#pragma once

#include <stdint.h>

// "Runtime error NNN at XXXXXXXX": the number right-aligned in positions
// 15 to 17, the location in eight upper-case hexadecimal digits, 22 to 29.
inline constexpr char ReportTemplate[] = "Runtime error     at 00000000";
inline constexpr int32_t ReportLength = sizeof ReportTemplate - 1;
inline constexpr int32_t NumberEnd = 17;    // last digit of the number
inline constexpr int32_t NumberDigits = 3;  // numbers are at most 255
inline constexpr int32_t LocationEnd = 29;  // last hexadecimal digit
inline constexpr int32_t LocationDigits = 8;
static_assert(ReportLength == 29 && LocationEnd == ReportLength);
