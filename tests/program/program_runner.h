// SPDX-License-Identifier: MIT
// The harness of the program's tests: the built program run as a child with
// standard output on a file, a pipe, a pseudo-terminal or a device, its
// write(2) requests seen through strace, which also injects failing and
// zero-progress writes, and what each run gave.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "program_paths.h"
#include "contract.h"

constexpr size_t Block = contract::BlockSize;

const std::string& Table();

// The size of the table's last request, the final hand-over at termination.
size_t LastRequestSize();
// strace counts a program's writes from 1: the final hand-over's number.
std::string FinalHandOverWrite();

// The table text up to the end of the line that holds byte `offset`.
size_t EndOfLineAt(size_t offset);

// Where line 5 goes on after a failed third request: that request holds
// bytes 256..383, and byte 383 belongs to line 5's first number (bytes
// 376..387), whose put operation drops its rest with the failed request.
size_t AfterFirstNumberOfLine5();

// The program and this driver are built alike: under AddressSanitizer in
// the sanitize tree.
#if defined(__has_feature)
constexpr bool SanitizedBuild = __has_feature(address_sanitizer);
#else
constexpr bool SanitizedBuild = false;
#endif

// How a child ended: "exited with N", or the signal that killed it.
std::string Describe(int status);

// The report line of a runtime error, any location.
std::regex ReportOf(int number);

// One output system call as strace saw it.
struct Request {
  std::string call;
  int fd = 0;
  std::string bytes;  // write's payload; other calls are only named
  long result = 0;
  std::string error;  // errno name of a failed call
  bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Request& r);

// Each chunk handed over on standard output by one write, whole.
std::vector<Request> Successful(const std::vector<std::string>& chunks);

enum class Target {
  RegularFile,
  Pipe,
  Terminal,
  DevNull,
  DevFull,
  Closed,
  ReaderGone,          // pipe whose read end closed before the program starts
  ReaderLeaves,        // pipe whose reader takes one request, then closes
  ReaderLeavesAtEnd,   // pipe whose reader closes while the last request waits
  NonBlockingPipe,     // full pipe with O_NONBLOCK, read once the program waits
  AppendPastTwoGiB,    // a 3 GiB file, opened for appending
};

// How a run is set up beyond its standard output.
struct RunOptions {
  bool traced = false;               // requests seen through strace
  std::vector<std::string> inject;   // strace -e inject=... specifications
  // strace sees, counts and injects into only the calls on standard
  // output's file or device (-P): a sanitizer's run-time closes its own
  // files first, as many as its reading of the memory map takes.
  bool onlyOutputFile = false;
  // Calls traced beyond TracedCalls (an injected call is traced anyway:
  // strace injects only into calls it traces); their lines are in the
  // outcome's trace.
  std::vector<std::string> alsoTraced;
  std::optional<rlim_t> fileLimit;   // RLIMIT_FSIZE
};

struct Outcome {
  int status = 0;
  std::string out;  // the program's bytes a reader of standard output got
  std::string err;
  std::vector<Request> requests;  // traced runs only
  std::string trace;              // strace's log of a traced run
  bool waited = false;            // seen waiting for standard output
};

// A run onto a file that fails at a chosen point.  What the file holds: the
// table up to where the failure cut it, then, from `resumedAt` when that is
// nonzero, the rest of the failed line, then the report when the file still
// takes it; otherwise the report stands on standard error.
struct ChosenFailure {
  std::string name;
  RunOptions options;
  int status;
  size_t kept;        // table bytes in the file
  size_t resumedAt;   // where the rest of the failed line starts
  bool reportInFile;
};

constexpr off_t LargeFileSize = off_t(3) << 30;

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program with standard output on `target`, stdin on /dev/null
  // and stderr into a file.
  Outcome Run(Target target, const RunOptions& options = {});
  // Runs `c` onto a file and checks what the file and standard error hold.
  void ExpectChosenFailure(const ChosenFailure& c);

  std::filesystem::path directory;
};

#define REQUIRE_STRACE()                                                    \
  ASSERT_FALSE(StracePath().empty())                                        \
      << "strace is not on PATH; these tests need it (Debian package strace)"

enum class Shape { Lines, Blocks };

// A case of tests/fixtures/output_cases.txt, which the Windows driver runs
// too: its name in camel case, where standard output goes, how the table is
// handed over, which request fails ("-", "first" or "last"), and the exit
// status and errno name on Linux.
struct SharedCase {
  std::string name;
  Target target;
  Shape requests;
  std::string fails;
  int status;
  std::string error;
};

std::vector<SharedCase> SharedCases();
