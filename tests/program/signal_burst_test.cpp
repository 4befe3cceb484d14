// SPDX-License-Identifier: MIT
// The built program under bursts of SIGSEGV sent from another process
// (kill), as a user's script or a supervisor may send them.  Once the fault
// handlers are in, the first one is a failure like any other and gets its
// report; those that arrive while it is being handled must not pile up on
// the signal stack and kill the run without one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "program_paths.h"
#include "contract.h"
#include "report_pattern.h"
#include "table_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Runs = 100;
constexpr int SignalsPerBurst = 3000;

int Check(int rc, const char* what) {
  if (rc < 0) throw std::system_error(errno, std::generic_category(), what);
  return rc;
}

// When a run's burst begins, counted from the moment the program's four
// fault handlers are in (before that a SIGSEGV takes its default action, as
// for any program): after a pause (the first lines, before any byte is
// out), or once its standard output holds that many bytes.
struct Moment {
  std::chrono::microseconds pause;
  off_t outputBytes;
};

// The moments cycle through the runs: the pauses cover the first lines, the
// sizes the table's first blocks and its end.
const Moment Moments[] = {
    {std::chrono::microseconds(0), 0},   {std::chrono::microseconds(50), 0},
    {std::chrono::microseconds(100), 0}, {std::chrono::microseconds(200), 0},
    {std::chrono::microseconds(0), 1},   {std::chrono::microseconds(0), 2 * contract::BlockSize},
    {std::chrono::microseconds(0), 6 * contract::BlockSize},
    {std::chrono::microseconds(0), 12 * contract::BlockSize},
};

struct BurstRun {
  int status = 0;
  std::string out;
  std::string err;
};

// Longer than this means the program hangs.
constexpr auto RunLimit = std::chrono::seconds(30);

// Whether process `pid` catches each fault signal, or has ended (false
// while it does not yet): its SigCgt line in /proc.
bool HandlesFaultSignalsOrEnded(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("State:") && line.find('Z') != std::string::npos) return true;
    if (!line.starts_with("SigCgt:")) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    for (const int signal : {SIGFPE, SIGSEGV, SIGILL, SIGBUS})
      if ((caught >> (signal - 1) & 1) == 0) return false;
    return true;
  }
  return true;  // gone
}

void WaitUntil(const Moment& moment, pid_t pid, int outputFd, Clock::time_point deadline) {
  while (!HandlesFaultSignalsOrEnded(pid) && Clock::now() < deadline) {
  }
  const auto begin = Clock::now() + moment.pause;
  while (Clock::now() < begin) {
  }
  struct stat status {};
  while (Check(fstat(outputFd, &status), "fstat") == 0 && status.st_size < moment.outputBytes &&
         Clock::now() < deadline) {
  }
}

int Wait(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    Check(done, "waitpid");
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the program was still running after the time limit";
      kill(pid, SIGKILL);
      Check(waitpid(pid, &status, 0), "waitpid");
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs the program with standard output and standard error on files of
// `directory`, and sends the burst at `moment`.
BurstRun RunUnderBurst(const fs::path& directory, const Moment& moment) {
  const fs::path outPath = directory / "stdout", errPath = directory / "stderr";
  const int out = Check(open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                        "open stdout file");
  const int err = Check(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                        "open stderr file");
  // Closed by the exec: its end of file says the program has started.
  int started[2];
  Check(pipe2(started, O_CLOEXEC), "pipe2");
  std::string program = ProgramUnderTest("DIFFSWEEP_BINARY", DIFFSWEEP_BINARY);
  char* const argv[] = {program.data(), nullptr};

  const pid_t pid = Check(fork(), "fork");
  if (pid == 0) {
    // Dispositions and the mask survive exec: start from the defaults.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(argv[0], argv);
    _exit(127);
  }
  close(started[1]);
  char byte;
  while (read(started[0], &byte, 1) > 0) {
  }
  close(started[0]);
  const auto deadline = Clock::now() + RunLimit;
  WaitUntil(moment, pid, out, deadline);
  // A process that has ended takes the rest as a zombie.
  for (int i = 0; i < SignalsPerBurst; ++i) kill(pid, SIGSEGV);
  const int status = Wait(pid, deadline);
  close(out);
  close(err);
  return {status, ReadBinaryFile(outPath.string()), ReadBinaryFile(errPath.string())};
}

// At most one report, and all of `text` when there is one.
bool HoldsAtMostOneReport(const std::string& text, const std::regex& report) {
  return text.empty() || std::regex_match(text, report);
}

TEST(SignalBurst, EveryRunEndsWithTheTableOrAReport) {
  std::string name = ::testing::TempDir() + "diffsweep-burst-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) Check(-1, "mkdtemp");
  const fs::path directory = name;
  const std::string& table = TableFixture();
  const std::regex report(ReportPattern(contract::AccessViolationError).text);

  int reportedBeforeTheTable = 0, reportedInTheTable = 0, complete = 0;
  for (int run = 0; run < Runs; ++run) {
    const Moment& moment = Moments[run % std::size(Moments)];
    SCOPED_TRACE("run " + std::to_string(run) + ", burst " +
                 std::to_string(moment.pause.count()) + " us after the handlers, at " +
                 std::to_string(moment.outputBytes) + " output bytes");
    const BurstRun r = RunUnderBurst(directory, moment);
    if (!WIFEXITED(r.status)) {
      ADD_FAILURE() << "killed by signal " << WTERMSIG(r.status) << " after " << r.out.size()
                    << " bytes on standard output and " << r.err.size() << " on standard error";
      continue;
    }
    if (WEXITSTATUS(r.status) == 0) {
      EXPECT_TRUE(r.out == table) << "status 0 after " << r.out.size() << " bytes, not the table";
      EXPECT_EQ(r.err, "");
      ++complete;
      continue;
    }
    // The fault's status and report: on standard output after the table's
    // bytes so far, in order, or on standard error, at most once on each.
    EXPECT_EQ(WEXITSTATUS(r.status), contract::AccessViolationError);
    const size_t reportAt = std::min(r.out.find(ReportStart().text), r.out.size());
    const std::string tableText = r.out.substr(0, reportAt), outReport = r.out.substr(reportAt);
    const size_t differsAt =
        std::mismatch(tableText.begin(), tableText.end(), table.begin(), table.end()).first -
        tableText.begin();
    EXPECT_EQ(differsAt, tableText.size())
        << "the output before the report is not the table's beginning: from byte " << differsAt
        << " on it holds " << ::testing::PrintToString(tableText.substr(differsAt));
    EXPECT_TRUE(HoldsAtMostOneReport(outReport, report)) << outReport;
    EXPECT_TRUE(HoldsAtMostOneReport(r.err, report)) << r.err;
    EXPECT_FALSE(outReport.empty() && r.err.empty()) << "no report";
    ++(tableText.empty() ? reportedBeforeTheTable : reportedInTheTable);
  }
  fs::remove_all(directory);
  // Which moments met the program where is the scheduler's affair: shown,
  // not asserted.
  std::cout << "runs reported before the table: " << reportedBeforeTheTable
            << ", reported after some of it: " << reportedInTheTable
            << ", complete: " << complete << '\n';
}

}  // namespace
