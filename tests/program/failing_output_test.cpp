// SPDX-License-Identifier: MIT
// The built program on a failing standard output: the error number as
// exit status, what got out before the failure, and the report
// (program_runner.h runs it).
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "contract.h"
#include "program_runner.h"
#include "report_pattern.h"
#include "table_fixture.h"

namespace {

struct FailureCase {
  std::string name;
  Target target;
  int status;
  size_t seen;        // table bytes the reader gets
  size_t failedAt;    // table offset of the first failed request
  size_t failedSize;  // its size; 0 when standard output is no descriptor
  std::string error;  // its errno name
};

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases = {
      {"Closed", Target::Closed, contract::CannotOpenOutput, 0, 0, 0, ""},
      {"ReaderLeavesEarly", Target::ReaderLeaves, 32, Block, 2 * Block, Block, "EPIPE"},
  };
  // The shared ones fail at the first request (a character device's first
  // line, or a pipe's first block) or at the final hand-over only, which is
  // a failure all the same; the reader gets none of the table.
  for (const SharedCase& c : SharedCases()) {
    if (c.fails == "-") continue;
    const bool last = c.fails == "last";
    const size_t first = c.requests == Shape::Lines ? SplitLines(Table())[0].size() : Block;
    cases.push_back({c.name, c.target, c.status, 0, last ? SweepBytes() : 0,
                     last ? LastRequestSize() : first, c.error});
  }
  return cases;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ProgramFailure : public ProgramRun,
                       public ::testing::WithParamInterface<FailureCase> {};

// Exit status is the error number, never a death by SIGPIPE.  Standard
// output failed the report too, so it stands on standard error.
TEST_P(ProgramFailure, ExitsWithTheErrorNumberAndReportsOnStandardError) {
  const FailureCase& c = GetParam();
  const Outcome o = Run(c.target);
  EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));
  EXPECT_EQ(o.out, Table().substr(0, c.seen));
  EXPECT_TRUE(std::regex_match(o.err, ReportOf(c.status))) << ::testing::PrintToString(o.err);
}

// Nothing gets out after the failed request.  The rest of its line may still
// be tried, then the report; no later line is.
TEST_P(ProgramFailure, StopsAfterTheFailedLineAndReports) {
  REQUIRE_STRACE();
  const FailureCase& c = GetParam();
  const Outcome o = Run(c.target, {.traced = true});
  EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));

  std::string written, attempted;
  const Request* failed = nullptr;
  for (const Request& r : o.requests) {
    EXPECT_EQ(r.call, "write") << r;
    if (r.fd == 2) continue;  // the report's copy on standard error
    attempted += r.bytes;
    if (r.result >= 0) {
      written += r.bytes.substr(0, static_cast<size_t>(r.result));
    } else if (failed == nullptr) {
      failed = &r;
    }
  }
  EXPECT_EQ(written, Table().substr(0, c.failedAt));
  if (c.failedSize == 0) {
    // No descriptor: nothing is asked of it, not even the report, which
    // stands on standard error alone.
    EXPECT_EQ(attempted, "");
    EXPECT_TRUE(std::regex_match(o.err, ReportOf(c.status))) << ::testing::PrintToString(o.err);
    return;
  }

  const size_t reportAt = attempted.rfind(ReportStart().text);
  ASSERT_NE(reportAt, std::string::npos)
      << "no report among the attempted bytes " << ::testing::PrintToString(attempted);
  EXPECT_TRUE(std::regex_match(attempted.substr(reportAt), ReportOf(c.status)))
      << ::testing::PrintToString(attempted.substr(reportAt));

  ASSERT_NE(failed, nullptr) << "no write failed";
  EXPECT_EQ(*failed, (Request{"write", 1, Table().substr(c.failedAt, c.failedSize),
                              -1, c.error}));
  const size_t failedEnd = c.failedAt + c.failedSize;
  const size_t lineEnd = EndOfLineAt(failedEnd - 1);
  const std::string restOfLine = Table().substr(failedEnd, lineEnd - failedEnd);
  const std::string held = attempted.substr(0, reportAt);
  ASSERT_EQ(held.substr(0, failedEnd), Table().substr(0, failedEnd));
  EXPECT_TRUE(restOfLine.ends_with(held.substr(failedEnd)))
      << ::testing::PrintToString(held.substr(failedEnd)) << " does not end the failed line "
      << ::testing::PrintToString(restOfLine);
}

INSTANTIATE_TEST_SUITE_P(Stdout, ProgramFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return info.param.name; });

// A file that stops growing, and writes that fail or make no progress at a
// chosen request (strace counts the program's writes from 1:
// FinalHandOverWrite() is the final hand-over's number).
TEST_F(ProgramRun, FailuresAtAChosenPoint) {
  const size_t insideLastRequest = SweepBytes() + LastRequestSize() / 2;
  REQUIRE_STRACE();
  const ChosenFailure cases[] = {
      // EFBIG instead of death by SIGXFSZ; a request cut at the limit fails
      // with its rest, and so does every later one.
      {"size limit during the sweep", {.fileLimit = 1000}, 27, 1000, 0, false},
      {"size limit at the final hand-over", {.fileLimit = SweepBytes()}, 27, SweepBytes(), 0,
       false},
      {"size limit inside the final hand-over", {.fileLimit = insideLastRequest}, 27,
       insideLastRequest, 0, false},
      {"final hand-over fails", {.inject = {"write:error=ENOSPC:when=" + FinalHandOverWrite()}},
       28, SweepBytes(), 0, true},
      // No progress for a nonzero count is EIO, not an endless loop.
      {"final hand-over makes no progress",
       {.inject = {"write:retval=0:when=" + FinalHandOverWrite()}}, 5, SweepBytes(), 0, true},
      {"a request of the sweep makes no progress", {.inject = {"write:retval=0:when=3"}}, 5,
       2 * Block, AfterFirstNumberOfLine5(), true},
      // A request interrupted, or told to try again, at every attempt is
      // given up with that error; so is every later one on standard output,
      // and the report stands on standard error.
      {"a request of the sweep is interrupted at every attempt",
       {.inject = {"write:error=EINTR:when=3+"}, .onlyOutputFile = true}, EINTR, 2 * Block, 0,
       false},
      {"a request of the sweep is told to try again at every attempt",
       {.inject = {"write:error=EAGAIN:when=3+"}, .onlyOutputFile = true}, EAGAIN, 2 * Block, 0,
       false},
      // The close of standard output at the end fails, as a file system may
      // report a lost write only then: every byte was handed over, and the
      // report can only go to standard error.  An interrupted close is a
      // failure too, and so is one told to try again.  (The injection skips
      // the call, so the descriptor stays open: only status, report and
      // data are seen.)
      {"closing standard output fails",
       {.inject = {"close:error=EIO:when=1"}, .onlyOutputFile = true}, 5, Table().size(), 0,
       false},
      {"closing standard output is interrupted",
       {.inject = {"close:error=EINTR:when=1"}, .onlyOutputFile = true}, 4, Table().size(), 0,
       false},
      {"closing standard output is told to try again",
       {.inject = {"close:error=EAGAIN:when=1"}, .onlyOutputFile = true}, EAGAIN, Table().size(),
       0, false},
  };
  for (const ChosenFailure& c : cases) ExpectChosenFailure(c);
}

// A write that answers more bytes than it was given (strace's retval= skips
// the call) fails its request with EIO, as one that makes no progress does:
// no byte beyond the request is handed out, on standard output nor in the
// report on standard error (standard output closed: the first write is the
// report's there).  The sanitizers' write interceptor takes such an answer
// for a read beyond the buffer and ends the run with a report of its own
// first, so the sanitize tree skips this test.
TEST_F(ProgramRun, WriteAnsweringMoreThanItWasGivenIsAnIoError) {
  if (SanitizedBuild) GTEST_SKIP() << "the sanitizers' write interceptor reports the answer";
  REQUIRE_STRACE();
  const ChosenFailure cases[] = {
      {"a request of the sweep", {.inject = {"write:retval=200:when=3"}}, EIO, 2 * Block,
       AfterFirstNumberOfLine5(), true},
      {"the final hand-over", {.inject = {"write:retval=200:when=" + FinalHandOverWrite()}}, EIO,
       SweepBytes(), 0, true},
  };
  for (const ChosenFailure& c : cases) ExpectChosenFailure(c);
  const Outcome o = Run(Target::Closed, {.inject = {"write:retval=200:when=1"}});
  EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(contract::CannotOpenOutput));
  EXPECT_EQ(o.err, "");
}

}  // namespace
