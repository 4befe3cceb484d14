// The built program, run as a child with standard output on a file, a pipe,
// a pseudo-terminal or a device, and write(2) requests seen through strace.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "table_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Longer than this means the program hangs on its standard output.
constexpr auto kRunLimit = std::chrono::seconds(30);
constexpr size_t kBlock = 128;

// CI may start us without stdin: hold 0-2 so no pipe or file made here can
// land on them and be clobbered by the child's dup2 calls.
[[maybe_unused]] const bool kStdDescriptorsHeld = [] {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
  return true;
}();

int Check(int rc, const char* what) {
  if (rc < 0) throw std::system_error(errno, std::generic_category(), what);
  return rc;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::string ReadFile(const fs::path& path) { return ReadBinaryFile(path.string()); }

const std::string& Table() { return TableFixture(); }

std::vector<std::string> Blocks(const std::string& text, size_t size) {
  std::vector<std::string> blocks;
  for (size_t start = 0; start < text.size(); start += size)
    blocks.push_back(text.substr(start, size));
  return blocks;
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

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

// Every call that can put bytes on a descriptor, so none goes unseen.
const char kTracedCalls[] = "trace=write,writev,pwrite64,pwritev,pwritev2";
const char* const kOutputCalls[] = {"write", "writev", "pwrite64", "pwritev",
                                    "pwritev2"};

// Reads a log of `strace -f -xx`: every string is all \xNN escapes.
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
    if (std::find(std::begin(kOutputCalls), std::end(kOutputCalls), r.call) ==
        std::end(kOutputCalls))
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

std::string StracePath() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/strace";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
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

// The pipe is one page, `filler` short of full by two requests. Once the
// program has filled it, read the filler and one request only: the page is
// never finished, so the program's third request cannot have gone in when
// the read end closes. No timing is involved.
std::string ReadFirstRequestAndLeave(int fd, size_t filler,
                                     Clock::time_point deadline) {
  int queued = 0;
  while (Check(ioctl(fd, FIONREAD, &queued), "FIONREAD") >= 0 &&
         static_cast<size_t>(queued) < filler + 2 * kBlock) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the program put only " << queued - static_cast<int>(filler)
                    << " bytes into the pipe";
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string got = Drain(fd, deadline, filler + kBlock);
  return got.substr(std::min(filler, got.size()));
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
  ReaderGone,    // pipe whose read end closed before the program starts
  ReaderLeaves,  // pipe whose reader takes one request, then closes
};

struct Outcome {
  int status = 0;
  std::string out;  // the program's bytes a reader of standard output got
  std::string err;
  std::vector<Request> requests;  // traced runs only
};

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = ::testing::TempDir() + "diffsweep-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) Check(-1, "mkdtemp");
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program (under `strace` when given) with standard output on
  // `target`, stdin on /dev/null and stderr into a file.
  // A nonzero `file_limit` caps the size of files the program may write
  // (RLIMIT_FSIZE), which makes a regular file fail at a chosen offset.
  Outcome Run(Target target, const std::string& strace = "", rlim_t file_limit = 0) {
    const fs::path out_path = dir_ / "stdout";
    const fs::path err_path = dir_ / "stderr";
    const fs::path log_path = dir_ / "trace";
    Fd in(Check(open("/dev/null", O_RDONLY | O_CLOEXEC), "open /dev/null"));
    Fd err(Check(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                 "open stderr file"));
    Fd out, reader;
    size_t filler = 0;
    switch (target) {
      case Target::RegularFile:
        out = Fd(Check(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                       "open stdout file"));
        break;
      case Target::DevNull:
        out = Fd(Check(open("/dev/null", O_WRONLY | O_CLOEXEC), "open /dev/null"));
        break;
      case Target::DevFull:
        out = Fd(Check(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full"));
        break;
      case Target::Closed:
        break;
      case Target::Pipe:
      case Target::ReaderGone:
      case Target::ReaderLeaves: {
        int ends[2];
        Check(pipe2(ends, O_CLOEXEC), "pipe2");
        reader = Fd(ends[0]);
        out = Fd(ends[1]);
        break;
      }
      case Target::Terminal: {
        int master = -1, slave = -1;
        Check(openpty(&master, &slave, nullptr, nullptr, nullptr), "openpty");
        reader = Fd(master);
        out = Fd(slave);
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
    if (target == Target::ReaderGone) reader.reset();
    if (target == Target::ReaderLeaves) {
      const long page = sysconf(_SC_PAGESIZE);
      if (Check(fcntl(out.get(), F_SETPIPE_SZ, static_cast<int>(page)), "F_SETPIPE_SZ") != page)
        throw std::runtime_error("the pipe did not shrink to one page");
      const std::string bytes(static_cast<size_t>(page) - 2 * kBlock, 'f');
      if (write(out.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("could not prefill the pipe");
      filler = bytes.size();
    }

    std::vector<std::string> args;
    if (!strace.empty())
      args = {strace, "-f", "-qq", "-xx", "-s", "65536", "-e", kTracedCalls,
              "-o", log_path.string(), "--"};
    args.push_back(DIFFSWEEP_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigset_t no_signals;
    sigemptyset(&no_signals);

    const pid_t pid = Check(fork(), "fork");
    if (pid == 0) {
      // Ignored and blocked signals survive exec: start the program with
      // SIGPIPE able to kill it, so that it must ignore SIGPIPE itself.
      for (int s = 1; s < NSIG; ++s) sigaction(s, &default_action, nullptr);
      sigprocmask(SIG_SETMASK, &no_signals, nullptr);
      dup2(in.get(), 0);
      if (out.get() >= 0) {
        dup2(out.get(), 1);
      } else {
        close(1);
      }
      dup2(err.get(), 2);
      if (file_limit != 0) {
        const rlimit limit = {file_limit, file_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execve(argv[0], argv.data(), environ);
      const char message[] = "program_tests: execve failed\n";
      if (write(2, message, sizeof message - 1) < 0) {}
      _exit(127);
    }
    out.reset();
    Outcome outcome;
    const auto deadline = Clock::now() + kRunLimit;
    if (target == Target::ReaderLeaves) {
      outcome.out = ReadFirstRequestAndLeave(reader.get(), filler, deadline);
    } else if (reader.get() >= 0) {
      outcome.out = Drain(reader.get(), deadline);
    }
    reader.reset();
    outcome.status = Wait(pid, deadline);
    if (target == Target::RegularFile) outcome.out = ReadFile(out_path);
    outcome.err = ReadFile(err_path);
    if (!strace.empty()) outcome.requests = ParseTrace(ReadFile(log_path));
    return outcome;
  }

  fs::path dir_;
};

#define REQUIRE_STRACE(var)                                                  \
  const std::string var = StracePath();                                      \
  ASSERT_FALSE(var.empty())                                                  \
      << "strace is not on PATH; these tests need it (Debian package strace)"

// --- Complete runs ---------------------------------------------------------

enum class Shape { Lines, Blocks };

struct OutputCase {
  const char* name;
  Target target;
  bool readable;  // whether the bytes can be read back
  Shape requests;
};

const OutputCase kOutputCases[] = {
    {"RegularFile", Target::RegularFile, true, Shape::Blocks},
    {"Pipe", Target::Pipe, true, Shape::Blocks},
    {"Terminal", Target::Terminal, true, Shape::Lines},
    {"DevNull", Target::DevNull, false, Shape::Lines},
};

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
  REQUIRE_STRACE(strace);
  const Outcome o = Run(GetParam().target, strace);
  EXPECT_EQ(Describe(o.status), "exited with 0");
  EXPECT_EQ(o.requests, Successful(GetParam().requests == Shape::Lines
                                       ? SplitLines(Table())
                                       : Blocks(Table(), kBlock)));
}

INSTANTIATE_TEST_SUITE_P(Stdout, ProgramOutput, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Failing standard output -----------------------------------------------

struct FailureCase {
  const char* name;
  Target target;
  int status;
  size_t seen;         // table bytes the reader gets
  size_t failed_at;    // table offset of the first failed request
  size_t failed_size;  // its size; 0 when standard output is no descriptor
  const char* error;   // its errno name
};

const FailureCase kFailureCases[] = {
    {"Closed", Target::Closed, 105, 0, 0, 0, ""},
    {"DevFull", Target::DevFull, 28, 0, 0, 75, "ENOSPC"},
    {"ReaderGoneBeforeStart", Target::ReaderGone, 32, 0, 0, kBlock, "EPIPE"},
    {"ReaderLeavesEarly", Target::ReaderLeaves, 32, kBlock, 2 * kBlock, kBlock, "EPIPE"},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ProgramFailure : public ProgramRun,
                       public ::testing::WithParamInterface<FailureCase> {};

// Exit status is the error number, never a death by SIGPIPE.
TEST_P(ProgramFailure, ExitsWithTheErrorNumber) {
  const FailureCase& c = GetParam();
  const Outcome o = Run(c.target);
  EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));
  EXPECT_EQ(o.out, Table().substr(0, c.seen));
  EXPECT_EQ(o.err, "");
}

// Nothing gets out after the failed request.  The rest of its line may still
// be tried, then the report; no later line is.
TEST_P(ProgramFailure, StopsAfterTheFailedLineAndReports) {
  REQUIRE_STRACE(strace);
  const FailureCase& c = GetParam();
  const Outcome o = Run(c.target, strace);
  EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));

  std::string written, attempted;
  const Request* failed = nullptr;
  for (const Request& r : o.requests) {
    EXPECT_EQ(r.call, "write") << r;
    attempted += r.bytes;
    if (r.result >= 0) {
      written += r.bytes.substr(0, static_cast<size_t>(r.result));
    } else if (failed == nullptr) {
      failed = &r;
    }
  }
  EXPECT_EQ(written, Table().substr(0, c.failed_at));

  const size_t report_at = attempted.rfind("Runtime error");
  ASSERT_NE(report_at, std::string::npos)
      << "no report among the attempted bytes " << ::testing::PrintToString(attempted);
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %3d at [0-9A-F]{8}\r\n", c.status);
  EXPECT_TRUE(std::regex_match(attempted.substr(report_at), std::regex(report)))
      << ::testing::PrintToString(attempted.substr(report_at));
  if (c.failed_size == 0) return;  // a dead descriptor: only "nothing written" holds

  ASSERT_NE(failed, nullptr) << "no write failed";
  EXPECT_EQ(*failed, (Request{"write", 1, Table().substr(c.failed_at, c.failed_size),
                              -1, c.error}));
  const size_t failed_end = c.failed_at + c.failed_size;
  const size_t line_end = Table().find('\n', failed_end - 1) + 1;
  const std::string rest_of_line = Table().substr(failed_end, line_end - failed_end);
  const std::string held = attempted.substr(0, report_at);
  ASSERT_EQ(held.substr(0, failed_end), Table().substr(0, failed_end));
  EXPECT_TRUE(rest_of_line.ends_with(held.substr(failed_end)))
      << ::testing::PrintToString(held.substr(failed_end)) << " does not end the failed line "
      << ::testing::PrintToString(rest_of_line);
}

INSTANTIATE_TEST_SUITE_P(Stdout, ProgramFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that stops growing: EFBIG instead of death by SIGXFSZ.  Up to the
// limit the bytes are written; a request cut there fails with its rest.
TEST_F(ProgramRun, FileSizeLimit) {
  struct Case {
    const char* name;
    rlim_t limit;
    int status;
  };
  const Case cases[] = {
      {"during the sweep", 1000, 27},
      // Only the final hand-over fails: not reported, and the run succeeded.
      {"at the final hand-over", 13 * kBlock, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(Target::RegularFile, "", c.limit);
    EXPECT_EQ(Describe(o.status), "exited with " + std::to_string(c.status));
    EXPECT_EQ(o.out, Table().substr(0, c.limit));
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace
