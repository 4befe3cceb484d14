// SPDX-License-Identifier: MIT
// OuterExceptionHandler: a processor exception's failure, recorded before
// the clean-ups run, against the fake OS layer.
#include <gtest/gtest.h>

#include <cstdint>

#include "contract.h"
#include "fake_os.h"
#include "platform/exception_codes.h"
#include "runtime/cleanup_chain.h"
#include "runtime/exceptions.h"
#include "runtime/runtime.h"

namespace {

class OuterHandler : public FreshProcess {};

// The clean-ups of OuterHandler.FailureInsideACleanUpLeavesTheFirstStanding:
// how often each ran, and what the inner one meets.
int InnerRuns = 0, OuterRuns = 0;
void (*Failing)() = nullptr;

TEST_F(OuterHandler, EndsWithTheExceptionsNumberOrDeclines) {
  struct Case {
    const char* label;
    OsExceptionRecord record;
    bool declines;
    uint32_t status;
  };
  const Case cases[] = {
      {"the frame's own code", {contract::FrameExceptionCode, 0x401000, false}, false,
       contract::FrameExceptionError},
      {"a mapped code", {StatusFloatOverflow, 0x401000, false}, false,
       contract::FloatOverflowError},
      {"a code the table does not know", {0x80000003, 0x401000, false}, false,
       contract::UnknownExceptionError},
      {"an unwind in progress", {StatusAccessViolation, 0x401000, true}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetProcess(FakeOs());
    Frame.ConsoleFlag = true;
    bool returned = false;
    EXPECT_EQ(RunUntilExit([&] {
                OuterExceptionHandler(c.record);
                returned = true;
              }),
              c.status);
    EXPECT_EQ(returned, c.declines);
    EXPECT_EQ(Fake.Written().empty(), c.declines);
  }
}

// A processor exception's failure is recorded before the clean-ups run: a
// fault or a refused release inside the inner clean-up is dropped, the
// outer clean-up does not run, neither runs twice, and the exception's
// number and location are the ones reported.
TEST_F(OuterHandler, FailureInsideACleanUpLeavesTheFirstStanding) {
  struct Case {
    const char* label;
    void (*fail)();  // what the inner clean-up meets
  };
  const Case cases[] = {
      {"a fault", [] { OuterExceptionHandler({StatusAccessViolation, FaultAddress, false}); }},
      {"a refused release", [] { EndWithRuntimeError(contract::InvalidPointerError, 0xBADBAD); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetProcess(FakeOs());
    Frame.ConsoleFlag = true;
    Failing = c.fail;
    InnerRuns = OuterRuns = 0;
    CleanupRecord outer = {nullptr, [](CleanupRecord*) { ++OuterRuns; }};
    CleanupRecord inner = {nullptr, [](CleanupRecord*) {
                             ++InnerRuns;
                             Failing();
                           }};
    PushCleanup(&outer);
    PushCleanup(&inner);
    EXPECT_EQ(RunUntilExit([] {
                OuterExceptionHandler({StatusFloatInvalidOperation, 0x401000, false});
              }),
              uint32_t(contract::InvalidOperationError));
    EXPECT_EQ(Fake.Written(), "Runtime error 207 at 00401000\r\n");
    EXPECT_EQ(InnerRuns, 1);
    EXPECT_EQ(OuterRuns, 0);
  }
}

}  // namespace
