// SPDX-License-Identifier: MIT
// The fixture of the tests whose claim is "no trap": each runs on the unit
// as the program sets it up, FNINIT and then the program's own control word
// (ResetFpu with DefaultControlWord at its default, 0x1332), so that the
// invalid-operation, division-by-zero and overflow traps are live.  No outer
// handler is registered here: a trap is a SIGFPE that kills the test
// program, so that a wrong "no trap" claim fails loudly.  Each test ends on
// the process default again (FNINIT), so that none depends on the order.
#pragma once

#include <gtest/gtest.h>

#include "contract.h"
#include "runtime/runtime.h"

// Out of line, as ResetFpu is: FNINIT empties the register stack, which the
// asm cannot declare to the compiler.
[[gnu::noinline]] inline void LoadProcessDefaultFpu() { asm volatile("fninit"); }

class UnderProgramControlWord : public ::testing::Test {
 protected:
  void SetUp() override {
    // The word the program loads: a test that changed it would run the
    // others under another one.
    ASSERT_EQ(Frame.DefaultControlWord, contract::ProgramControlWord);
    ResetFpu();
  }
  void TearDown() override { LoadProcessDefaultFpu(); }
};
