// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "contract.h"
#include "expected_values.h"
#include "fake_os.h"
#include "report_pattern.h"
#include "table_fixture.h"
#include "report/run_sweep.h"
#include "report/std_out_text.h"

namespace {

class OutputStream : public FreshProcess {};

const std::string& Table() { return TableFixture(); }

std::vector<std::string> TableLines() { return SplitLines(TableFixture()); }

const std::regex ReportLine(AnyReportPattern().text);

std::regex ReportOf(uint32_t number) { return std::regex(ReportPattern(int(number)).text); }

FakeOs Console() {
  FakeOs fake;
  fake.fileType = OsFileTypeChar;
  return fake;
}

uint32_t RunProgram(const FakeOs& fake) {
  ResetProcess(fake);
  return RunUntilExit(MainBlock);
}

TEST_F(OutputStream, ConsoleGetsOneRequestPerLine) {
  EXPECT_EQ(RunProgram(Console()), 0u);
  EXPECT_EQ(Fake.requests, TableLines());
  EXPECT_EQ(std::bit_cast<uint64_t>(GaussCutoffWide), GaussCutoffWideBits);
}

TEST_F(OutputStream, FileGetsFullBuffersAndTheRestAtTermination) {
  for (const uint32_t type : {OsFileTypeDisk, OsFileTypePipe}) {
    FakeOs fake;
    fake.fileType = type;
    EXPECT_EQ(RunProgram(fake), 0u);
    EXPECT_EQ(Fake.requests, TableBlocks());
  }
}

TEST_F(OutputStream, UnusableOutputRetriesEveryPutAndEndsAfterLineZero) {
  struct Case {
    const char* label;
    bool handleUsable;
    uint32_t fileType;
    int closes;
    bool reportOnStderr;  // the report's writes to standard output failed
  };
  // Line 0 makes 14 put operations (5 spaces, 5 numbers, the step's prefix,
  // its digits, ")" and the line end); the report asks for the handle once.
  const Case cases[] = {
      {"no handle", false, OsFileTypeDisk, 0, true},
      // The handle still takes the report's writes.
      {"type unknown", true, OsFileTypeUnknown, 14, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOs fake;
    fake.handleUsable = c.handleUsable;
    fake.fileType = c.fileType;
    EXPECT_EQ(RunProgram(fake), uint32_t(contract::CannotOpenOutput));
    EXPECT_EQ(Fake.handleQueries, 14 + 1);
    EXPECT_EQ(Fake.handleCloses, c.closes);
    // The stream made no request: only the report's two writes were tried.
    ASSERT_EQ(Fake.requests.size(), 2u);
    const std::string report = Fake.requests[0] + Fake.requests[1];
    EXPECT_TRUE(std::regex_match(report, ReportOf(contract::CannotOpenOutput)));
    EXPECT_EQ(Fake.errorOutput, c.reportOnStderr ? report : "");
  }
}

TEST_F(OutputStream, FailedFileRequestLosesItsBytesAndEndsAfterItsLine) {
  // Request 3 holds bytes 384..511; byte 511 belongs to the fifth number of
  // line 6 (450..524), whose last three bytes are dropped with it.
  FakeOs fake;
  fake.failingRequests = {{3, 28}};
  EXPECT_EQ(RunProgram(fake), 28u);
  const std::string table = Table();
  const std::string written = Fake.Written();
  const std::string expectedTable = table.substr(0, 384) + table.substr(515, 10);
  ASSERT_EQ(written.substr(0, expectedTable.size()), expectedTable);
  EXPECT_TRUE(std::regex_match(written.substr(expectedTable.size()),
                               ReportOf(28)));
}

TEST_F(OutputStream, FailedConsoleRequestLosesExactlyItsLine) {
  FakeOs fake = Console();
  fake.failingRequests = {{5, 232}};
  EXPECT_EQ(RunProgram(fake), 232u);
  const std::vector<std::string> lines = TableLines();
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += lines[i];
  const std::string written = Fake.Written();
  ASSERT_EQ(written.substr(0, expected.size()), expected);
  EXPECT_TRUE(std::regex_match(written.substr(expected.size()), ReportLine));
  // The report reached standard output: nothing goes to standard error.
  EXPECT_EQ(Fake.errorOutput, "");
}

TEST_F(OutputStream, ErrorNumberReachesExitStatusModulo256) {
  struct Case {
    uint32_t error;
    uint32_t status;
  };
  // A multiple of 256 must still end with a failure status.
  const Case cases[] = {{32, 32}, {255, 255}, {256 + 32, 32}, {1816, 24},
                        {512, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakeOs fake = Console();
    fake.failingRequests = {{0, c.error}};
    EXPECT_EQ(RunProgram(fake), c.status);
    EXPECT_EQ(Fake.requests[0], TableLines()[0]);
    EXPECT_EQ(Fake.requests.size(), 3u);  // line 0, then the report's two
  }
}

// The last bytes go out at termination.  Should that fail, the run
// fails as any output failure does, with one report after the hand-over;
// the report goes to standard error too when standard output fails it.
TEST_F(OutputStream, FailedFinalHandOverIsReported) {
  struct Case {
    const char* label;
    std::map<int, uint32_t> failingRequests;
    uint32_t status;
    bool reportOnStdout;
  };
  const std::vector<std::string> blocks = TableBlocks();
  const int last = int(blocks.size()) - 1;  // the hand-over's request
  const Case cases[] = {
      {"the hand-over alone fails", {{last, 28}}, 28, true},
      {"an error number that is a multiple of 256", {{last, 512}}, 255, true},
      {"standard output fails for good", {{last, 32}, {last + 1, 32}, {last + 2, 32}}, 32,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeOs fake;
    fake.failingRequests = c.failingRequests;
    EXPECT_EQ(RunProgram(fake), c.status);
    // The blocks, the failed hand-over among them, the report's two
    // writes: once each.
    ASSERT_EQ(Fake.requests.size(), blocks.size() + 2);
    EXPECT_EQ(Fake.requests[last], blocks[last]);
    const std::string report = Fake.requests[last + 1] + Fake.requests[last + 2];
    EXPECT_TRUE(std::regex_match(report, ReportOf(c.status))) << report;
    const std::string sweep = Table().substr(0, SweepBytes());
    EXPECT_EQ(Fake.Written(), sweep + (c.reportOnStdout ? report : ""));
    EXPECT_EQ(Fake.errorOutput, c.reportOnStdout ? "" : report);
    // A failed run keeps standard output open: its failure stands alone.
    EXPECT_EQ(Fake.requestsBeforeClose, -1);
  }
}

// The put operations on their own, with the stream handed out at the end.
std::string Emitted(const FakeOs& fake, void (*puts)()) {
  ResetProcess(fake);
  puts();
  CloseOutput();
  return Fake.Written();
}

FakeOs FailingRequest(int index, uint32_t error) {
  FakeOs fake;
  fake.failingRequests = {{index, error}};
  return fake;
}

void PutChars(char byte, int count) {
  for (int i = 0; i < count; ++i) PutChar(uint8_t(byte));
}

TEST_F(OutputStream, PutOperations) {
  struct Case {
    const char* label;
    void (*puts)();
    std::string expected;
    // The written bytes' requests, failed ones included; empty: not checked.
    std::vector<std::string> requests = {};
    FakeOs fake = FakeOs();
    int32_t ioError = 0;
  };
  const Case cases[] = {
      {"integers", [] { PutInteger(0); PutChar(','); PutInteger(-7);
                        PutChar(','); PutInteger(INT32_MIN); PutChar(',');
                        PutInteger(INT32_MAX); },
       "0,-7,-2147483648,2147483647"},
      {"no spaces for a count of zero or less",
       [] { PutSpaces(0); PutSpaces(-3); PutChar('x'); }, "x"},
      {"spaces beyond one run", [] { PutSpaces(150); PutChar('x'); },
       std::string(150, ' ') + "x"},
      {"one run and one space", [] { PutSpaces(65); PutChar('x'); },
       std::string(65, ' ') + "x"},
      {"two runs and one space", [] { PutSpaces(129); PutChar('x'); },
       std::string(129, ' ') + "x", {std::string(contract::BlockSize, ' '), " x"}},
      // The second run fills the buffer, whose hand-out fails: no run after.
      {"spaces stop after a failed hand-out", [] { PutSpaces(300); }, "",
       {std::string(contract::BlockSize, ' ')}, FailingRequest(0, 29), 29},
      // A full buffer goes out at the next byte; when that fails, the byte
      // is gone with the buffer and the next one starts a new buffer.
      {"a byte after a failed hand-out is dropped",
       [] { PutChars('a', contract::BlockSize); PutChar('b'); PutChar('c'); }, "c",
       {std::string(contract::BlockSize, 'a'), "c"}, FailingRequest(0, 28), 28},
      // Each opening starts from a plain file's behaviour: a console's
      // hand-out at each line end does not outlive the stream it was opened
      // on.
      {"a reopened stream forgets the console",
       [] {
         Fake.fileType = OsFileTypeChar;
         PutChar('a');
         EndLine();
         MarkOutputClosed();
         Fake.fileType = OsFileTypeDisk;
         PutChar('b');
         EndLine();
         PutChar('c');
         EndLine();
       },
       "a\r\nb\r\nc\r\n", {"a\r\n", "b\r\nc\r\n"}},
      {"padding", [] { PutPadded("abc", 3, 6); PutPadded("abcdef", 6, 2);
                       PutPadded("g", 1, INT32_MIN); },
       "   abcabcdefg"},
      {"real text wider than 255",
       [] { PutReal(1.0, 300); },
       std::string(274, ' ') + " 1.00000000000000000E+0000"},
      {"line end", [] { PutChar('a'); EndLine(); }, "a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Emitted(c.fake, c.puts), c.expected);
    if (!c.requests.empty()) {
      EXPECT_EQ(Fake.requests, c.requests);
    }
    EXPECT_EQ(IoErrorCode, c.ioError);
  }
}

TEST_F(OutputStream, ExactlyFullBufferIsHandedOutAtOnce) {
  const std::string block(contract::BlockSize, 'b');
  PutBytes(block.data(), contract::BlockSize);
  EXPECT_EQ(Fake.requests, std::vector<std::string>{block});
  PutBytes(block.data(), contract::BlockSize - 1);
  EXPECT_EQ(Fake.requests.size(), 1u);
}

}  // namespace
