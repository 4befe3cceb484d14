// SPDX-License-Identifier: MIT
// The software unit's trap, in the build without an x87: an unmasked
// condition ends the run as the unit's trap does, through the outer
// handler (the clean-ups, the runtime error and its report), located at
// the return address of the operation that met it.
#include "../platform/exception_codes.h"
#include "../x87/soft/soft_unit.h"
#include "exceptions.h"

namespace {

// The exception of each unmasked flag, in the order the Linux layer takes
// a hardware trap's pending flags (PendingX87Code): a denormal operand
// counts as an underflow.
struct PendingCode {
  uint16_t flags;
  uint32_t code;
};
constexpr PendingCode PendingCodes[] = {
    {FlagInvalid, StatusFloatInvalidOperation},
    {FlagZeroDivide, StatusFloatDivideByZero},
    {FlagOverflow, StatusFloatOverflow},
    {FlagUnderflow | FlagDenormal, StatusFloatUnderflow},
    {FlagPrecision, StatusFloatInexactResult},
};

}  // namespace

void SoftTrap(uint16_t pending, uintptr_t location) {
  uint32_t code = StatusFloatInvalidOperation;
  for (const PendingCode& entry : PendingCodes)
    if ((pending & entry.flags) != 0) {
      code = entry.code;
      break;
    }
  OuterExceptionHandler({code, location, false});
  // The handler declines only an unwinding exception, which this is not.
  __builtin_unreachable();
}
