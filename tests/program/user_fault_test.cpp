// SPDX-License-Identifier: MIT
// Faults as users meet them: interrupted and short writes, a closed
// standard output, fault signals during output and termination, refused
// start-up calls (program_runner.h runs the program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "contract.h"
#include "program_runner.h"
#include "table_fixture.h"

namespace {

// The start-up's own calls, in the order they run, right before standard
// output's descriptor flags are read: SIGPIPE and SIGXFSZ ignored, the
// alternate stack, the fault signals unblocked, their four handlers.
const char* const StartUpCalls[] = {"rt_sigaction",   "rt_sigaction", "sigaltstack",
                                    "rt_sigprocmask", "rt_sigaction", "rt_sigaction",
                                    "rt_sigaction",   "rt_sigaction"};
// The first output call: standard output's descriptor flags (fcntl64 in a
// 32-bit program).
const char FirstOutputCall[] = "fcntl";
const char FirstOutputArguments[] = "(1, F_GETFL";

// A write interrupted by a signal (EINTR) is retried, so is one told to try
// again (EAGAIN; the wait for room, poll, returns at once on a file), and a
// short write is continued with its rest.  strace's retval= skips the call itself and
// answers a short count: exactly the skipped bytes are missing, every later
// byte follows in order.  (Real short writes: the FUSE tests.)
TEST_F(ProgramRun, InterruptedAndShortWritesLoseNothing) {
  REQUIRE_STRACE();
  struct Case {
    std::string injection;
    size_t skippedAt;      // table offset of the skipped bytes
    size_t skippedBytes;
  };
  const std::string final = FinalHandOverWrite();
  const Case cases[] = {
      {"write:error=EINTR:when=1", 0, 0},
      {"write:error=EINTR:when=3", 0, 0},
      {"write:error=EINTR:when=" + final, 0, 0},
      {"write:error=EAGAIN:when=1", 0, 0},
      {"write:error=EAGAIN:when=3", 0, 0},
      {"write:error=EAGAIN:when=" + final, 0, 0},
      {"write:retval=1:when=3", 2 * Block, 1},
      {"write:retval=7:when=3", 2 * Block, 7},
      {"write:retval=100:when=3", 2 * Block, 100},
      {"write:retval=7:when=" + final, SweepBytes(), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.injection);
    const Outcome o = Run(Target::RegularFile, {.inject = {c.injection}, .onlyOutputFile = true});
    EXPECT_EQ(Describe(o.status), "exited with 0");
    std::string expected = Table();
    expected.erase(c.skippedAt, c.skippedBytes);
    EXPECT_EQ(o.out, expected);
    EXPECT_EQ(o.err, "");
  }
}

// A closed standard output is refused before any request is made of it:
// the report goes to standard error alone.  Whatever becomes of that write
// (strace at the first write: interrupted, told to try again, or
// interrupted at every attempt), nothing waits on the closed descriptor.
TEST_F(ProgramRun, ClosedStandardOutputTakesNoRequest) {
  REQUIRE_STRACE();
  struct Case {
    std::string injection;
    bool reported;
  };
  const Case cases[] = {
      {"write:error=EINTR:when=1", true},
      {"write:error=EAGAIN:when=1", true},
      {"write:error=EINTR:when=1+", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.injection);
    const Outcome o = Run(Target::Closed, {.inject = {c.injection}});
    EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(contract::CannotOpenOutput));
    for (const Request& r : o.requests) EXPECT_EQ(r.fd, 2) << r;
    EXPECT_TRUE(c.reported ? std::regex_match(o.err, ReportOf(contract::CannotOpenOutput))
                           : o.err.empty())
        << ::testing::PrintToString(o.err);
  }
}

// A fault signal (strace sends SIGSEGV as the chosen call returns) during
// the sweep or the termination sequence.  The first failure's status and
// report stand; a clean run reports the fault, on standard output while it
// is open, on standard error once its close has begun; a block the system
// already has is never handed over again, and no report comes twice.
TEST_F(ProgramRun, FaultSignalDuringOutputOrTermination) {
  REQUIRE_STRACE();
  struct Case {
    const char* name;
    Target target;
    std::string injection;
    int status;
    std::string table;  // what the file holds before any report
    bool reportInFile;  // else on standard error
  };
  const std::string final = FinalHandOverWrite();
  const Case cases[] = {
      {"a block's write returns", Target::RegularFile, "write:signal=SIGSEGV:when=3",
       contract::AccessViolationError, Table().substr(0, 3 * Block), true},
      {"the final hand-over returns", Target::RegularFile,
       "write:signal=SIGSEGV:when=" + final, contract::AccessViolationError, Table(), true},
      // The program never sees the failure: the fault is the run's first.
      {"a failed final hand-over returns", Target::RegularFile,
       "write:error=ENOSPC:signal=SIGSEGV:when=" + final, contract::AccessViolationError,
       Table().substr(0, SweepBytes()), true},
      {"the close of standard output returns", Target::RegularFile,
       "close:signal=SIGSEGV:when=1", contract::AccessViolationError, Table(), false},
      // The report of the failed first line fails there too, and the fault
      // comes as that write returns.
      {"a failed report's write returns", Target::DevFull, "write:signal=SIGSEGV:when=2",
       ENOSPC, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.target, {.inject = {c.injection}, .onlyOutputFile = true});
    EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));
    if (c.target == Target::RegularFile) {
      ASSERT_EQ(o.out.substr(0, c.table.size()), c.table);
      const std::string rest = o.out.substr(c.table.size());
      EXPECT_TRUE(c.reportInFile ? std::regex_match(rest, ReportOf(c.status)) : rest.empty())
          << ::testing::PrintToString(rest);
    }
    EXPECT_TRUE(c.reportInFile ? o.err.empty() : std::regex_match(o.err, ReportOf(c.status)))
        << ::testing::PrintToString(o.err);
    // Not even a failed request is made twice (the table's lines and blocks
    // all differ).
    std::vector<std::string> handedOver;
    for (const Request& r : o.requests) {
      if (r.fd != 1) continue;
      EXPECT_EQ(std::count(handedOver.begin(), handedOver.end(), r.bytes), 0)
          << "handed over again: " << r;
      handedOver.push_back(r.bytes);
    }
  }
}

// Each start-up call the frame's fault handling and its failed-write
// reporting rest on, refused (EINVAL): the run ends before its first line
// with the report on standard output, or, where that write fails (a pipe
// without a reader; a file as large as the size limit, which standard
// error's file and strace's log stay below), on standard error: no signal
// of the failed write ends the process first, whichever call was refused.
// A sanitizer's run-time makes such calls of its own before the program
// starts, so each is counted from a traced run: the program's are the ones
// right before its first output call.
TEST_F(ProgramRun, RefusedStartUpCallEndsBeforeTheFirstLine) {
  REQUIRE_STRACE();
  const Outcome traced = Run(Target::RegularFile,
                             {.traced = true, .alsoTraced = {"sigaltstack", "rt_sigprocmask",
                                                             "rt_sigaction", FirstOutputCall,
                                                             "?fcntl64"}});
  std::vector<std::string> calls;  // every traced call's line, in order
  std::istringstream log(traced.trace);
  for (std::string line; std::getline(log, line);) {
    const size_t start = line.find_first_not_of("0123456789 ");
    if (start != std::string::npos && line.find('(', start) != std::string::npos)
      calls.push_back(line.substr(start));
  }
  const auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& l) {
    return l.starts_with(FirstOutputCall) && l.find(FirstOutputArguments) != std::string::npos;
  });
  const size_t count = std::size(StartUpCalls);
  ASSERT_GE(first - calls.begin(), static_cast<std::ptrdiff_t>(count)) << traced.trace;
  for (size_t i = 0; i < count; ++i) {
    const auto call = first - static_cast<std::ptrdiff_t>(count - i);
    const std::string name = StartUpCalls[i];
    ASSERT_TRUE(call->starts_with(name + "(")) << *call;
    // strace counts each call from 1.
    const auto when = std::count_if(calls.begin(), call + 1, [&](const std::string& l) {
      return l.starts_with(name + "(");
    });
    const std::string injection = name + ":error=EINVAL:when=" + std::to_string(when);
    struct Output {
      const char* name;
      Target target;
      std::optional<rlim_t> fileLimit;
      bool takesTheReport;
    };
    const Output outputs[] = {{"a file", Target::RegularFile, {}, true},
                              {"a pipe without a reader", Target::ReaderGone, {}, false},
                              {"a file at its size limit", Target::AppendPastTwoGiB,
                               LargeFileSize, false}};
    for (const Output& output : outputs) {
      SCOPED_TRACE(injection + ", standard output " + output.name);
      const Outcome o =
          Run(output.target, {.inject = {injection}, .fileLimit = output.fileLimit});
      const std::regex report = ReportOf(contract::StartUpRefusedError);
      EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(contract::StartUpRefusedError));
      EXPECT_TRUE(output.takesTheReport ? std::regex_match(o.out, report) : o.out.empty())
          << ::testing::PrintToString(o.out);
      EXPECT_TRUE(output.takesTheReport ? o.err.empty() : std::regex_match(o.err, report))
          << ::testing::PrintToString(o.err);
    }
  }
}

}  // namespace
