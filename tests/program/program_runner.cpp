// SPDX-License-Identifier: MIT
#include "program_runner.h"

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

#include "report_pattern.h"
#include "table_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Longer than this means the program hangs on its standard output.
constexpr auto RunLimit = std::chrono::seconds(30);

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

}  // namespace

const std::string& Table() { return TableFixture(); }

// The size of the table's last request, the final hand-over at termination.
size_t LastRequestSize() { return TableBlocks().back().size(); }
// strace counts a program's writes from 1: the final hand-over's number.
std::string FinalHandOverWrite() { return std::to_string(TableBlocks().size()); }

// The table text up to the end of the line that holds byte `offset`.
size_t EndOfLineAt(size_t offset) { return Table().find('\n', offset) + 1; }

size_t AfterFirstNumberOfLine5() {
  const std::vector<std::string> lines = SplitLines(Table());
  size_t line5 = 0;
  for (size_t k = 0; k < 5; ++k) line5 += lines[k].size();
  return line5 + 1 + contract::NumberWidth;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

// The report line of a runtime error, any location.
std::regex ReportOf(int number) { return std::regex(ReportPattern(number).text); }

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


void ProgramRun::SetUp() {
  std::string name = ::testing::TempDir() + "diffsweep-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) Check(-1, "mkdtemp");
  directory = name;
}

void ProgramRun::TearDown() { fs::remove_all(directory); }

Outcome ProgramRun::Run(Target target, const RunOptions& options) {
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

void ProgramRun::ExpectChosenFailure(const ChosenFailure& c) {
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
