// SPDX-License-Identifier: MIT
// The built program, run as a child with standard output on a file, a pipe,
// a pseudo-terminal or a device, and write(2) requests seen through strace,
// which also injects failing and zero-progress writes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "contract.h"
#include "report_pattern.h"
#include "table_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Longer than this means the program hangs on its standard output.
constexpr auto RunLimit = std::chrono::seconds(30);
constexpr size_t Block = contract::BlockSize;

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

// CI may start us without stdin: hold 0-2 so no pipe or file made here can
// land on them and be clobbered by the child's dup2 calls.
[[maybe_unused]] const bool StandardDescriptorsHeld = [] {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
  return true;
}();

int Check(int rc, const char* what) {
  if (rc < 0) throw std::system_error(errno, std::generic_category(), what);
  return rc;
}

// An owned file descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    Reset(std::exchange(other.fd, -1));
    return *this;
  }
  ~Descriptor() { Reset(); }
  int Get() const { return fd; }
  void Reset(int next = -1) {
    if (fd >= 0) close(fd);
    fd = next;
  }

 private:
  int fd = -1;
};

std::string ReadFile(const fs::path& path) { return ReadBinaryFile(path.string()); }

const std::string& Table() { return TableFixture(); }

// The size of the table's last request, the final hand-over at termination.
size_t LastRequestSize() { return TableBlocks().back().size(); }
// strace counts a program's writes from 1: the final hand-over's number.
std::string FinalHandOverWrite() { return std::to_string(TableBlocks().size()); }

// The table text up to the end of the line that holds byte `offset`.
size_t EndOfLineAt(size_t offset) { return Table().find('\n', offset) + 1; }

// Where line 5 goes on after a failed third request: that request holds
// bytes 256..383, and byte 383 belongs to line 5's first number (bytes
// 376..387), whose put operation drops its rest with the failed request.
size_t AfterFirstNumberOfLine5() {
  const std::vector<std::string> lines = SplitLines(Table());
  size_t line5 = 0;
  for (size_t k = 0; k < 5; ++k) line5 += lines[k].size();
  return line5 + 1 + contract::NumberWidth;
}

// The program and this driver are built alike: under AddressSanitizer in
// the sanitize tree.
#if defined(__has_feature)
constexpr bool SanitizedBuild = __has_feature(address_sanitizer);
#else
constexpr bool SanitizedBuild = false;
#endif

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

// The report line of a runtime error, any location.
std::regex ReportOf(int number) { return std::regex(ReportPattern(number).text); }

// One output system call as strace saw it.
struct Request {
  std::string call;
  int fd = 0;
  std::string bytes;  // write's payload; other calls are only named
  long result = 0;
  std::string error;  // errno name of a failed call
  bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Request& r) {
  os << r.call << '(' << r.fd << ", " << ::testing::PrintToString(r.bytes)
     << ") = " << r.result;
  if (!r.error.empty()) os << ' ' << r.error;
  return os;
}

std::vector<Request> Successful(const std::vector<std::string>& chunks) {
  std::vector<Request> requests;
  for (const std::string& c : chunks)
    requests.push_back({"write", 1, c, static_cast<long>(c.size()), ""});
  return requests;
}

// Every call that can put bytes on a descriptor, so none goes unseen, and
// close, whose failure can be injected only where it is traced.
const char TracedCalls[] = "trace=write,writev,pwrite64,pwritev,pwritev2,close";
const char* const OutputCalls[] = {"write", "writev", "pwrite64", "pwritev", "pwritev2"};

// Reads the output calls from a log of `strace -f -xx`: every string is
// all \xNN escapes.
std::vector<Request> ParseTrace(const std::string& log) {
  std::vector<Request> requests;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t start = line.find_first_not_of("0123456789");
    start = (start != 0 && start != std::string::npos && line[start] == ' ')
                ? line.find_first_not_of(' ', start)
                : 0;
    const size_t paren = line.find('(', start);
    if (paren == std::string::npos) continue;
    Request r;
    r.call = line.substr(start, paren - start);
    if (std::find(std::begin(OutputCalls), std::end(OutputCalls), r.call) ==
        std::end(OutputCalls))
      continue;
    // strace pads short calls with spaces before " = ".
    const size_t equals = line.rfind(" = ");
    if (equals == std::string::npos)
      throw std::runtime_error("unparsed strace line: " + line);
    r.fd = std::stoi(line.substr(paren + 1));
    r.result = std::stol(line.substr(equals + 3));
    if (r.result < 0) {
      const size_t name = line.find(' ', equals + 3) + 1;
      r.error = line.substr(name, line.find(' ', name) - name);
    }
    if (r.call == "write") {
      const size_t open = line.find('"', paren);
      const size_t close = line.find('"', open + 1);
      if (open == std::string::npos || close == std::string::npos ||
          line.compare(close + 1, 2, ", ") != 0)
        throw std::runtime_error("truncated strace line: " + line);
      for (size_t i = open + 1; i + 4 <= close; i += 4)
        r.bytes += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
    }
    requests.push_back(r);
  }
  return requests;
}

// Reads until the writers are gone (EOF on a pipe, EIO on a pty master) or
// `limit` bytes have come.
std::string Drain(int fd, Clock::time_point deadline,
                  size_t limit = std::string::npos) {
  std::string got;
  char buf[4096];
  while (got.size() < limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - Clock::now()).count();
    if (left <= 0) {
      ADD_FAILURE() << "standard output still open after the time limit";
      break;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buf, std::min(sizeof buf, limit - got.size()));
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return got;
}

// Waits until the pipe holds `bytes` bytes; false at the deadline.
bool WaitForQueued(int fd, size_t bytes, Clock::time_point deadline) {
  int queued = 0;
  while (Check(ioctl(fd, FIONREAD, &queued), "FIONREAD") >= 0 &&
         static_cast<size_t>(queued) < bytes) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the pipe holds " << queued << " of " << bytes << " bytes";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The pipe is one page, `filler` short of full by two requests. Once the
// program has filled it, read the filler and one request only: the page is
// never finished, so the program's third request cannot have gone in when
// the read end closes. No timing is involved.
std::string ReadFirstRequestAndLeave(int fd, size_t filler,
                                     Clock::time_point deadline) {
  if (!WaitForQueued(fd, filler + 2 * Block, deadline)) return "";
  const std::string got = Drain(fd, deadline, filler + Block);
  return got.substr(std::min(filler, got.size()));
}

// The state letter of /proc/PID/stat: R running, S sleeping, Z exited, ...
// A file of /proc/PID, or as much of it as there was: "" once the process
// has gone (a stream's read would throw then).
std::string ReadProcessFile(pid_t pid, const std::string& name) {
  Descriptor file(open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char chunk[4096];
  ssize_t count = 0;
  while (file.Get() >= 0 && (count = read(file.Get(), chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<size_t>(count));
  return text;
}

char ProcessState(pid_t pid) {
  const std::string text = ReadProcessFile(pid, "stat");
  const size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

// The child of strace `tracer` that runs `program` (strace's probes of the
// kernel are children of its own too), or 0 while there is none.
pid_t TracedProgram(pid_t tracer, const fs::path& program) {
  std::istringstream children(
      ReadProcessFile(tracer, "task/" + std::to_string(tracer) + "/children"));
  std::error_code error;
  for (pid_t child = 0; children >> child;)
    if (fs::equivalent(fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error), program,
                       error))
      return child;
  return 0;
}

// Whether the process sleeps in poll(2), as the program does while it waits
// for room on its standard output.
bool SleepsInPoll(pid_t pid) {
  if (ProcessState(pid) != 'S') return false;
  std::istringstream call(ReadProcessFile(pid, "syscall"));
  long number = -1;
  return call >> number && number == SYS_poll;
}

// True once `program` waits for its standard output, false once it has
// ended without.  `pid` is the program's process, or the strace that runs
// it when `traced`.
bool WaitUntilBlockedOrEnded(pid_t pid, bool traced, const fs::path& program,
                             Clock::time_point deadline) {
  pid_t running = traced ? 0 : pid;
  for (;;) {
    if (running == 0) running = TracedProgram(pid, program);
    if (running != 0 && SleepsInPoll(running)) return true;
    const char state = running != 0 ? ProcessState(running) : '-';
    if (state == 'Z' || state == '?' || ProcessState(pid) == 'Z') return false;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the program neither waited nor ended";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int Wait(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) Check(-1, "waitpid");
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the program was still running after the time limit";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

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

constexpr off_t TwoGiB = off_t(2) << 30;
constexpr off_t LargeFileSize = off_t(3) << 30;

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::TempDir() + "diffsweep-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) Check(-1, "mkdtemp");
    directory = name;
  }
  void TearDown() override { fs::remove_all(directory); }

  // Runs the program with standard output on `target`, stdin on /dev/null
  // and stderr into a file.
  Outcome Run(Target target, const RunOptions& options = {}) {
    const fs::path outPath = directory / "stdout";
    const fs::path errPath = directory / "stderr";
    const fs::path logPath = directory / "trace";
    Descriptor in(Check(open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null"));
    Descriptor err(Check(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                         "open stderr file"));
    Descriptor out, reader;
    size_t filler = 0;
    switch (target) {
      case Target::RegularFile:
        out = Descriptor(Check(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                               "open stdout file"));
        break;
      case Target::AppendPastTwoGiB:
        out = Descriptor(Check(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                               "open large file"));
        Check(ftruncate(out.Get(), LargeFileSize), "ftruncate");  // sparse
        out = Descriptor(Check(open(outPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC), "append"));
        break;
      case Target::DevNull:
        out = Descriptor(Check(open("/dev/null", O_WRONLY | O_CLOEXEC), "open /dev/null"));
        break;
      case Target::DevFull:
        out = Descriptor(Check(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full"));
        break;
      case Target::Closed:
        break;
      case Target::Pipe:
      case Target::ReaderGone:
      case Target::ReaderLeaves:
      case Target::ReaderLeavesAtEnd:
      case Target::NonBlockingPipe: {
        int ends[2];
        Check(pipe2(ends, O_CLOEXEC), "pipe2");
        reader = Descriptor(ends[0]);
        out = Descriptor(ends[1]);
        break;
      }
      case Target::Terminal: {
        int master = -1, slave = -1;
        Check(openpty(&master, &slave, nullptr, nullptr, nullptr), "openpty");
        reader = Descriptor(master);
        out = Descriptor(slave);
        Check(fcntl(master, F_SETFD, FD_CLOEXEC), "cloexec master");
        Check(fcntl(slave, F_SETFD, FD_CLOEXEC), "cloexec slave");
        // Raw, so the line discipline passes the bytes through unchanged.
        termios mode{};
        Check(tcgetattr(slave, &mode), "tcgetattr");
        cfmakeraw(&mode);
        Check(tcsetattr(slave, TCSANOW, &mode), "tcsetattr");
        break;
      }
    }
    if (target == Target::ReaderGone) reader.Reset();
    if (target == Target::ReaderLeaves || target == Target::ReaderLeavesAtEnd ||
        target == Target::NonBlockingPipe) {
      // One page; full but for two requests, but for the sweep's bytes
      // (SweepBytes), or full.
      const long page = sysconf(_SC_PAGESIZE);
      if (Check(fcntl(out.Get(), F_SETPIPE_SZ, static_cast<int>(page)), "F_SETPIPE_SZ") != page)
        throw std::runtime_error("the pipe did not shrink to one page");
      const size_t room = target == Target::ReaderLeaves        ? 2 * Block
                          : target == Target::ReaderLeavesAtEnd ? SweepBytes()
                                                                : 0;
      const std::string bytes(static_cast<size_t>(page) - room, 'f');
      if (write(out.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("could not prefill the pipe");
      filler = bytes.size();
    }
    if (target == Target::NonBlockingPipe)
      Check(fcntl(out.Get(), F_SETFL, O_NONBLOCK), "O_NONBLOCK");

    const std::string strace = options.traced || !options.inject.empty() ? StracePath() : "";
    std::vector<std::string> args;
    if (!strace.empty()) {
      std::string calls = TracedCalls;
      for (const std::string& call : options.alsoTraced) calls += "," + call;
      for (const std::string& injection : options.inject)
        calls += "," + injection.substr(0, injection.find(':'));
      args = {strace, "-f", "-qq", "-xx", "-s", "65536", "-e", calls, "-o", logPath.string()};
      for (const std::string& injection : options.inject)
        args.insert(args.end(), {"-e", "inject=" + injection});
      if (options.onlyOutputFile)
        args.insert(args.end(),
                    {"-P", target == Target::DevFull ? "/dev/full" : outPath.string()});
      args.push_back("--");
    }
    const std::string program = ProgramUnderTest("DIFFSWEEP_BINARY", DIFFSWEEP_BINARY);
    args.push_back(program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigset_t noSignals;
    sigemptyset(&noSignals);

    const pid_t pid = Check(fork(), "fork");
    if (pid == 0) {
      // Ignored and blocked signals survive exec: start the program with
      // SIGPIPE able to kill it, so that it must ignore SIGPIPE itself.
      for (int s = 1; s < NSIG; ++s) sigaction(s, &defaultAction, nullptr);
      sigprocmask(SIG_SETMASK, &noSignals, nullptr);
      dup2(in.Get(), 0);
      if (out.Get() >= 0) {
        dup2(out.Get(), 1);
      } else {
        close(1);
      }
      dup2(err.Get(), 2);
      if (options.fileLimit) {
        const rlimit limit = {*options.fileLimit, *options.fileLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execve(argv[0], argv.data(), environ);
      const char message[] = "program_tests: execve failed\n";
      if (write(2, message, sizeof message - 1) < 0) {}
      _exit(127);
    }
    out.Reset();
    Outcome outcome;
    const auto deadline = Clock::now() + RunLimit;
    switch (target) {
      case Target::ReaderLeaves:
        outcome.out = ReadFirstRequestAndLeave(reader.Get(), filler, deadline);
        break;
      case Target::ReaderLeavesAtEnd:
        // The sweep's blocks fill the page; the last request waits for room.
        WaitForQueued(reader.Get(), filler + SweepBytes(), deadline);
        break;
      case Target::NonBlockingPipe:
        outcome.waited = WaitUntilBlockedOrEnded(pid, !strace.empty(), program, deadline);
        outcome.out = Drain(reader.Get(), deadline).substr(filler);
        break;
      default:
        if (reader.Get() >= 0) outcome.out = Drain(reader.Get(), deadline);
    }
    reader.Reset();
    outcome.status = Wait(pid, deadline);
    if (target == Target::RegularFile) outcome.out = ReadFile(outPath);
    if (target == Target::AppendPastTwoGiB) {
      // What the program appended, beyond the 3 GiB.
      Descriptor file(Check(open(outPath.c_str(), O_RDONLY | O_CLOEXEC), "reopen large file"));
      std::string tail(4096, '\0');
      const ssize_t n = pread(file.Get(), tail.data(), tail.size(), LargeFileSize);
      tail.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
      outcome.out = tail;
    }
    outcome.err = ReadFile(errPath);
    if (!strace.empty()) {
      outcome.trace = ReadFile(logPath);
      outcome.requests = ParseTrace(outcome.trace);
    }
    return outcome;
  }

  void ExpectChosenFailure(const ChosenFailure& c) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(Target::RegularFile, c.options);
    EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));
    std::string table = Table().substr(0, c.kept);
    if (c.resumedAt != 0)
      table += Table().substr(c.resumedAt, EndOfLineAt(c.resumedAt) - c.resumedAt);
    ASSERT_EQ(o.out.substr(0, table.size()), table);
    const std::string rest = o.out.substr(table.size());
    if (c.reportInFile) {
      EXPECT_TRUE(std::regex_match(rest, ReportOf(c.status))) << ::testing::PrintToString(rest);
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_EQ(rest, "");
      EXPECT_TRUE(std::regex_match(o.err, ReportOf(c.status))) << ::testing::PrintToString(o.err);
    }
  }

  fs::path directory;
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

std::vector<SharedCase> SharedCases() {
  const std::pair<const char*, Target> targets[] = {
      {"file", Target::RegularFile},       {"pipe", Target::Pipe},
      {"terminal", Target::Terminal},      {"full-device", Target::DevFull},
      {"no-reader", Target::ReaderGone},   {"reader-leaves-at-end", Target::ReaderLeavesAtEnd},
  };
  std::vector<SharedCase> cases;
  std::istringstream in(ReadBinaryFile(DIFFSWEEP_OUTPUT_CASES));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, target, requests, windowsStatus;
    SharedCase c;
    fields >> name >> target >> requests >> c.fails >> c.status >> c.error >> windowsStatus;
    const auto found = std::find_if(std::begin(targets), std::end(targets),
                                    [&](const auto& t) { return target == t.first; });
    if (!fields || found == std::end(targets) || (requests != "lines" && requests != "blocks"))
      throw std::runtime_error("unparsed line of " DIFFSWEEP_OUTPUT_CASES ": " + line);
    for (size_t i = 0; i < name.size(); ++i)
      if (name[i] != '-') c.name += i == 0 || name[i - 1] == '-' ? char(toupper(name[i])) : name[i];
    c.target = found->second;
    c.requests = requests == "lines" ? Shape::Lines : Shape::Blocks;
    cases.push_back(c);
  }
  return cases;
}

// --- Complete runs ---------------------------------------------------------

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

// --- Failing standard output -----------------------------------------------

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

// --- Faults as users meet them ---------------------------------------------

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
