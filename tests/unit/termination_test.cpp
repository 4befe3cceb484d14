// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "contract.h"
#include "fake_os.h"
#include "platform/exception_codes.h"
#include "report/std_out_text.h"
#include "report_pattern.h"
#include "runtime/cleanup_chain.h"
#include "runtime/exceptions.h"
#include "runtime/mask_override.h"
#include "runtime/runtime.h"

namespace {

class ErrorReport : public FreshProcess {};
class OuterHandler : public FreshProcess {};
class MaskOverride : public FreshProcess {};

// The clean-ups of OuterHandler.FailureInsideACleanUpLeavesTheFirstStanding:
// how often each ran, and what the inner one meets.
int InnerRuns = 0, OuterRuns = 0;
void (*Failing)() = nullptr;

TEST_F(ErrorReport, NumberRightAlignedAndEightHexDigits) {
  struct Case {
    uint8_t number;
    uintptr_t location;
    std::string expected;
  };
  const Case cases[] = {
      {5, 0x1A, "Runtime error   5 at 0000001A\r\n"},
      {42, 0xDEADBEEF, "Runtime error  42 at DEADBEEF\r\n"},
      {203, 0x401000, "Runtime error 203 at 00401000\r\n"},
      // A wider address shows its low 32 bits; nothing is written outside
      // the template.
      {255, uintptr_t(0x7FFF00401000ull), "Runtime error 255 at 00401000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FakeOs fake;
    ResetProcess(fake);
    Frame.ConsoleFlag = true;
    PutBytes("partial", 7);  // a line still in the buffer is continued
    EXPECT_EQ(RunUntilExit([&] { EndWithRuntimeError(c.number, c.location); }),
              c.number);
    EXPECT_EQ(Fake.Written(), "partial" + c.expected);
  }
}

// Standard output first; when either of the report's writes fails there,
// the whole line goes to standard error, once.
TEST_F(ErrorReport, ReachesStandardErrorWhenStandardOutputFailsIt) {
  struct Case {
    const char* label;
    std::map<int, uint32_t> failingRequests;  // 0: the buffered text
    bool onStderr;
  };
  const Case cases[] = {
      {"standard output works", {}, false},
      {"the buffered text fails, the report does not", {{0, 28}}, false},
      {"the report's text fails", {{1, 28}}, true},
      {"its line end fails", {{2, 28}}, true},
      {"both fail", {{1, 28}, {2, 28}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOs fake;
    fake.failingRequests = c.failingRequests;
    ResetProcess(fake);
    Frame.ConsoleFlag = true;
    PutBytes("partial", 7);
    EXPECT_EQ(RunUntilExit([] { EndWithRuntimeError(42, 0xDEADBEEF); }), 42u);
    ASSERT_EQ(Fake.requests.size(), 3u);
    EXPECT_EQ(Fake.errorOutput, c.onStderr ? "Runtime error  42 at DEADBEEF\r\n" : "");
  }
}

// A complete run has none, and standard output is closed after its last
// request.  A close that fails then fails the run with its error number; the
// report can only go to standard error, and nothing follows on standard
// output.
TEST_F(ErrorReport, CompleteRunHasNoneUnlessTheCloseFails) {
  // The close's error and the run's status: the error's low eight bits, and
  // 255 where those are 0, so that a failure never ends with status 0.
  const struct {
    uint32_t closeError, status;
  } cases[] = {{0, 0}, {5, 5}, {4, 4}, {512, 255}};
  for (const auto& [closeError, status] : cases) {
    SCOPED_TRACE(closeError);
    FakeOs fake;
    fake.closeError = closeError;
    ResetProcess(fake);
    Frame.ConsoleFlag = true;
    PutBytes("table\r\n", 7);
    EXPECT_EQ(RunUntilExit(EndProgram), status);
    EXPECT_EQ(Fake.requests, std::vector<std::string>{"table\r\n"});
    EXPECT_EQ(Fake.requestsBeforeClose, 1);
    if (closeError == 0) {
      EXPECT_EQ(Fake.errorOutput, "");
    } else {
      EXPECT_TRUE(std::regex_match(Fake.errorOutput, std::regex(ReportPattern(int(status)).text)))
          << Fake.errorOutput;
    }
  }
}

// A fault inside the termination sequence (a signal as one of its calls
// returns) abandons that step and the sequence goes on.  The first
// failure's status and its one report stand; a complete run reports the
// fault, on standard output while it is open, on standard error once its
// close has begun; no request is made twice.
TEST_F(ErrorReport, FaultInsideTheSequenceLeavesTheFirstFailureStanding) {
  struct Case {
    const char* label;
    uint8_t failure;  // the run's failure; 0: a complete run ends
    void (*arrange)(FakeOs& fake);  // where the fault comes
    uint32_t status;
    std::vector<std::string> requests;  // on standard output
    int reportOnStdError;               // its number; 0: none there
  };
  const std::string failureReport = "Runtime error  42 at DEADBEEF";
  const std::string faultReport = "Runtime error 216 at 00FA0170";
  const Case cases[] = {
      {"a complete run's final hand-over returns", 0, [](FakeOs& f) { f.faultAfterWrite = 0; },
       contract::AccessViolationError, {"table\r\n", faultReport, "\r\n"}, 0},
      {"a complete run's close returns", 0, [](FakeOs& f) { f.faultAfterClose = true; },
       contract::AccessViolationError, {"table\r\n"}, contract::AccessViolationError},
      {"a failed close's report returns", 0,
       [](FakeOs& f) {
         f.closeError = 5;
         f.faultAfterWrite = 1;
       },
       5, {"table\r\n"}, 5},
      // The report may not have got out: standard error gets it, once.
      {"a failure's report returns", 42, [](FakeOs& f) { f.faultAfterWrite = 1; }, 42,
       {"table\r\n", failureReport}, 42},
      {"a failure's failed report returns", 42,
       [](FakeOs& f) {
         f.failingRequests = {{1, 28}};
         f.faultAfterWrite = 1;
       },
       42, {"table\r\n", failureReport}, 42},
      {"a failure's report on standard error returns", 42,
       [](FakeOs& f) {
         f.failingRequests = {{1, 28}};
         f.faultAfterWrite = 3;
       },
       42, {"table\r\n", failureReport, "\r\n"}, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOs fake;
    c.arrange(fake);
    ResetProcess(fake);
    Frame.ConsoleFlag = true;
    PutBytes("table\r\n", 7);
    EXPECT_EQ(RunUntilExit([&] {
                if (c.failure == 0) EndProgram();
                EndWithRuntimeError(c.failure, 0xDEADBEEF);
              }),
              c.status);
    EXPECT_EQ(Fake.requests, c.requests);
    if (c.reportOnStdError == 0) {
      EXPECT_EQ(Fake.errorOutput, "");
    } else {
      EXPECT_TRUE(std::regex_match(Fake.errorOutput,
                                   std::regex(ReportPattern(c.reportOnStdError).text)))
          << Fake.errorOutput;
    }
  }
}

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

TEST_F(MaskOverride, ReadOnlyBehindTheKeyboardProbe) {
  struct Case {
    const char* label;
    int32_t type, subtype;
    std::optional<uint32_t> value;
    bool probed;
    uint16_t controlWord;
    bool queryFails = false;
  };
  const Case cases[] = {
      {"other keyboard", 4, 0x0D00, 0x3F, false, contract::ProgramControlWord},
      {"type 7, other subtype", 7, 0x0100, 0x3F, false, contract::ProgramControlWord},
      {"subtype 0x0D, no value", 7, 0x0D00, std::nullopt, true, contract::ProgramControlWord},
      {"subtype 0x04, all masks", 7, 0x0400, 0x3F, true, 0x133F},
      {"all traps live", 7, 0x0D00, 0x00, true, 0x1300},
      // Only the six mask bits are taken; precision and rounding stay.
      {"upper bits ignored", 7, 0x0D00, 0xFFFFFF35, true, 0x1335},
      // The value's bits 6 and 7 fall on the word's reserved bits.
      {"reserved bits ignored", 7, 0x0D00, 0xED, true, 0x132D},
      // A value longer than four bytes: the query fails and the buffer it
      // leaves is not used.
      {"query fails", 7, 0x0D00, 0x00, true, contract::ProgramControlWord, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOs fake;
    fake.keyboardType = c.type;
    fake.keyboardSubtype = c.subtype;
    fake.registryValue = c.value;
    fake.registryQueryFails = c.queryFails;
    ResetProcess(fake);
    const bool probed = KeyboardTypeProbe();
    EXPECT_EQ(probed, c.probed);
    if (probed) LoadMaskOverride();
    EXPECT_EQ(Frame.DefaultControlWord, c.controlWord);
    EXPECT_EQ(Fake.registryReads.size(), probed ? 1u : 0u);
  }
}

}  // namespace
