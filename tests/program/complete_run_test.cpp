// SPDX-License-Identifier: MIT
// Complete runs of the built program: the table on every kind of standard
// output, handed over in lines or blocks, and a full non-blocking pipe
// waited for (program_runner.h runs it).
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "contract.h"
#include "program_runner.h"
#include "table_fixture.h"

namespace {

struct OutputCase {
  std::string name;
  Target target;
  bool readable;  // whether the bytes can be read back
  Shape requests;
};

std::vector<OutputCase> OutputCases() {
  std::vector<OutputCase> cases = {
      {"DevNull", Target::DevNull, false, Shape::Lines},
      // The 32-bit program appends to a file past 2 GiB as the 64-bit one does.
      {"AppendPastTwoGiB", Target::AppendPastTwoGiB, true, Shape::Blocks},
  };
  for (const SharedCase& c : SharedCases())
    if (c.fails == "-") cases.push_back({c.name, c.target, true, c.requests});
  return cases;
}

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class ProgramOutput : public ProgramRun,
                      public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ProgramOutput, WritesTheTableAndSucceeds) {
  const Outcome o = Run(GetParam().target);
  EXPECT_EQ(Describe(o.status), "exited with 0");
  if (GetParam().readable) {
    EXPECT_EQ(o.out, Table());
  }
  EXPECT_EQ(o.err, "");
}

// Character devices get each line as it ends; files and pipes get full
// 128-byte blocks and the remainder at the end.
TEST_P(ProgramOutput, HandsOverLinesOrBlocks) {
  REQUIRE_STRACE();
  const Outcome o = Run(GetParam().target, {.traced = true});
  EXPECT_EQ(Describe(o.status), "exited with 0");
  EXPECT_EQ(o.requests, Successful(GetParam().requests == Shape::Lines
                                       ? SplitLines(Table())
                                       : TableBlocks()));
}

INSTANTIATE_TEST_SUITE_P(Stdout, ProgramOutput, ::testing::ValuesIn(OutputCases()),
                         [](const auto& info) { return info.param.name; });

// A parent may hand over a non-blocking pipe.  It starts full: the program
// must wait for room (it is seen sleeping in poll) and lose no byte, also
// when a wait is interrupted (EINTR) or told to try again (EAGAIN).  A wait
// that keeps failing so is given up, and fails the write with that error;
// so does an answer without POLLOUT (strace's retval= skips the call, so
// the answer names no event).  That first write held the table's first
// block, bytes 0..127; byte 127 is the space before line 2's fifth number,
// whose put operation drops its rest with the failed request: the line
// resumes at 140, and the report after it waits for room like any request.
TEST_F(ProgramRun, NonBlockingFullPipeIsWaitedFor) {
  struct Case {
    std::string injection;  // none: an untraced run
    int status;
    bool waited;
    std::string table;      // what the reader gets before any report
    bool reportOnStdOutput;  // else on standard error, when the run fails
  };
  const size_t afterFifthNumberOfLine2 =
      SplitLines(Table())[0].size() + 5 * (1 + contract::NumberWidth);
  const std::string restOfLine2 =
      Table().substr(afterFifthNumberOfLine2, EndOfLineAt(Block) - afterFifthNumberOfLine2);
  const Case cases[] = {
      {"", 0, true, Table(), false},
      {"poll:error=EINTR:when=1", 0, true, Table(), false},
      {"poll:error=EAGAIN:when=1", 0, true, Table(), false},
      {"poll:error=EINTR:when=1+", EINTR, false, "", false},
      {"poll:error=EAGAIN:when=1+", EAGAIN, false, "", false},
      {"poll:retval=1:when=1", EAGAIN, true, restOfLine2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.injection);
    if (!c.injection.empty()) REQUIRE_STRACE();
    RunOptions options;
    if (!c.injection.empty()) options.inject = {c.injection};
    const Outcome o = Run(Target::NonBlockingPipe, options);
    EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));
    EXPECT_EQ(o.waited, c.waited);
    ASSERT_EQ(o.out.substr(0, c.table.size()), c.table);
    const std::string rest = o.out.substr(c.table.size());
    if (c.status == 0) {
      EXPECT_EQ(rest, "");
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_TRUE(c.reportOnStdOutput ? std::regex_match(rest, ReportOf(c.status)) : rest.empty())
          << ::testing::PrintToString(rest);
      EXPECT_TRUE(c.reportOnStdOutput ? o.err.empty() : std::regex_match(o.err, ReportOf(c.status)))
          << ::testing::PrintToString(o.err);
    }
  }
}

}  // namespace
