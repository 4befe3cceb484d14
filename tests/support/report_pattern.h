// SPDX-License-Identifier: MIT
// The runtime-error report line as a regular expression, built from the
// report's documented template and line end (contract.h): ECMAScript and
// Python read it alike, so that the trap probe can list it for every driver.
// (tools/report_pattern.py derives the same for Python.)
// Plain C strings: the probe is also built where there is no C++ library
// (the static musl build).
#pragma once

#include <stdio.h>
#include <string.h>

#include "contract.h"

struct PatternText {
  char text[128];
};

static_assert(sizeof contract::ReportTemplate - 1 == contract::LocationEnd,
              "the report's template ends with its location");

// Appends `text` to `pattern`, each character a regular expression gives a
// meaning escaped, and a carriage return or a line feed as \r or \n: the
// pattern stays on one line of the probe's listing.
inline void AppendLiteral(PatternText& pattern, const char* text, size_t length) {
  size_t end = strlen(pattern.text);
  for (size_t i = 0; i < length && end + 2 < sizeof pattern.text; ++i) {
    const char c = text[i] == '\r' ? 'r' : text[i] == '\n' ? 'n' : text[i];
    if (c != text[i] || strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern.text[end++] = '\\';
    pattern.text[end++] = c;
  }
  pattern.text[end] = '\0';
}

// `numberPattern` in the number's field, any location in the location's,
// then the line end (the template ends with the location).
inline PatternText ReportPatternWith(const char* numberPattern) {
  using namespace contract;
  const int numberStart = NumberEnd - NumberDigits;  // from 0
  const int locationStart = LocationEnd - LocationDigits;
  PatternText pattern = {};
  AppendLiteral(pattern, ReportTemplate, size_t(numberStart));
  strcat(pattern.text, numberPattern);
  AppendLiteral(pattern, ReportTemplate + NumberEnd, size_t(locationStart - NumberEnd));
  const size_t end = strlen(pattern.text);
  snprintf(pattern.text + end, sizeof pattern.text - end, "[0-9A-F]{%d}", LocationDigits);
  AppendLiteral(pattern, EndOfLine, sizeof EndOfLine - 1);
  return pattern;
}

// The report of runtime error `number`, any location.
inline PatternText ReportPattern(int number) {
  char digits[contract::NumberDigits + 1];
  snprintf(digits, sizeof digits, "%*d", contract::NumberDigits, number);
  return ReportPatternWith(digits);
}

// The report of any runtime error.
inline PatternText AnyReportPattern() {
  char field[16];
  snprintf(field, sizeof field, "[ 0-9]{%d}", contract::NumberDigits);
  return ReportPatternWith(field);
}

// The report's text before its number ("Runtime error "), unescaped: where
// a report starts among other bytes.
inline PatternText ReportStart() {
  PatternText start = {};
  memcpy(start.text, contract::ReportTemplate,
         size_t(contract::NumberEnd - contract::NumberDigits));
  return start;
}
