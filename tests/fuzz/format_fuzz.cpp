// SPDX-License-Identifier: MIT
// libFuzzer target for the real-number text: any 10-byte pattern (unnormal
// encodings included) with any width, under the program's control word.
// The text never exceeds 255 characters and follows the length rule; the
// sanitizers catch any access outside the buffers, and libFuzzer any trap
// (a SIGFPE): the text claims none for any value and width.
#include <cstdint>
#include <cstring>

#include "report/format_extended.h"
#include "runtime/runtime.h"

namespace {

int32_t ExpectedLength(const RealText& text, int32_t width) {
  const int32_t field = width < 255 ? width : 255;
  // Special texts are 3 or 4 characters, right-aligned in the field.
  const bool special = text.length > 0 && (text.chars[text.length - 1] == 'n' ||
                                           text.chars[text.length - 1] == 'f');
  if (special) {
    const int32_t bare = text.chars[text.length - 1] == 'n' ? 3 : 4;
    return field > bare ? field : bare;
  }
  return field > 10 ? field : 10;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14) return 0;
  // Each input starts on the unit as the program starts it, whatever ran
  // before.
  ResetFpu();
  Extended value = 0;
  std::memcpy(&value, data, 10);
  int32_t width;
  std::memcpy(&width, data + 10, 4);
  const RealText text = FormatExtended(value, width);
  if (text.length > MaxRealTextLength) __builtin_trap();
  if (text.length != ExpectedLength(text, width)) __builtin_trap();
  return 0;
}
