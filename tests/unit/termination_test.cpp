// SPDX-License-Identifier: MIT
// The termination sequence: EndProgram and EndWithRuntimeError, the report
// and its fallback to standard error, against the fake OS layer.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "contract.h"
#include "fake_os.h"
#include "report/std_out_text.h"
#include "report_pattern.h"
#include "runtime/runtime.h"

namespace {

class ErrorReport : public FreshProcess {};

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

}  // namespace
