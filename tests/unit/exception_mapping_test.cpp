// SPDX-License-Identifier: MIT
// MapExceptionCode: the system's exception codes to runtime-error numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

#include "runtime/exceptions.h"

namespace {

// The one table with the system's codes and the runtime-error numbers as
// bare values: it holds the names' single definitions to the documented
// values, which a table of names could not.
TEST(MapExceptionCode, KnownCodesAndTheRest) {
  struct Case {
    uint32_t code;
    uint8_t number;
  };
  const Case cases[] = {
      {0xC0000005, 216}, {0xC000008C, 201}, {0xC000008D, 206},
      {0xC000008E, 200}, {0xC000008F, 207}, {0xC0000090, 207},
      {0xC0000091, 205}, {0xC0000092, 207}, {0xC0000093, 206},
      {0xC0000094, 200}, {0xC0000095, 215}, {0xC0000096, 218},
      {0xC00000FD, 202}, {0xC000013A, 217}, {0xC000001D, 255},
      {0x80000003, 255}, {0, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(MapExceptionCode(c.code), c.number) << std::hex << c.code;
}

}  // namespace
