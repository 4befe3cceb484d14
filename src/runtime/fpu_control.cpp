// SPDX-License-Identifier: MIT
#include "runtime.h"

#include "../x87/instructions.h"

// Out of line on purpose: FNINIT empties the unit's register stack, which
// the asm cannot declare to the compiler.  At a call the ABI leaves that
// stack empty, so no caller's value can be lost; inlined, one could.
[[gnu::noinline]] void ResetFpu() { X87Reset(Frame.DefaultControlWord); }
