// SPDX-License-Identifier: MIT
// A fault signal at every instruction of the way out of a run:
//
//   signal_sweep OUTPUT FILE-SIZE-LIMIT PROGRAM [ARGUMENT]
//
// OUTPUT is "file" (a new file) or a device's path (/dev/full); a limit of
// 0 sets none.  The program (x86-64, linked statically and at a fixed
// address) runs once under ptrace without a signal, single-stepped from
// the first instruction of the termination sequence it enters first (the
// outer exception handler, EndWithRuntimeError or EndProgram) up to the
// entry of OsUnregisterOuterHandler, after which a fault takes the system's
// default course by design.  Then it runs once for every instruction of
// that span, stopped at it and sent a SIGSEGV that looks like a real fault
// (SEGV_MAPERR, set with PTRACE_SETSIGINFO), and each outcome is held to
// the rule of every failed run:
//
//   - an exit (no death by a signal) with a nonzero status;
//   - at most one report on each stream, and one at least, each that of
//     the status; standard output holds nothing after its report, or holds
//     the first part of it when the whole report is on standard error.
//     The one exception: a report on standard error is handed over once,
//     whatever becomes of that write, so a fault between that hand-over
//     and the write's system call (at most StdErrorHandOverReach
//     instructions before it) leaves the status alone;
//   - the failure reported is the run's first: the fault itself (216 at the
//     instruction it met) until the run's own failure is recorded, that
//     failure (its number and location, as the run without a signal
//     reports it) from then on, and the change from one to the other comes
//     once, at one instruction of the span.  A run that has failed when
//     its span starts records that failure before the span's first system
//     call (a clean-up's, a report's);
//   - every byte before the report is the run's own, in order, none twice:
//     standard output less its storage markers ("[request]", "[release]",
//     a clean-up's own mark) is the beginning of what the run without a
//     signal wrote, and no more blocks are released than were requested.
//
// Each instruction that fails is printed with its place in the span and
// the outcome; the exit status is 1 when any did, 2 on a bad command line
// or when the run cannot be driven, 77 (skipped) where the system refuses
// ptrace.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract.h"
#include "report_pattern.h"
#include "table_fixture.h"

namespace {

// The functions by which a run starts its way out, and the end of the span.
const char* const SpanStarts[] = {"OuterExceptionHandler", "EndWithRuntimeError",
                                  "EndProgram"};
const char SpanEnd[] = "OsUnregisterOuterHandler";
// A fault address far from the stack: an access violation, not an overflow.
const uintptr_t FaultAddress = 8;
// Longer than this, a run is taken to hang.
constexpr unsigned RunLimitSeconds = 20;
// The child's exit status when the system refuses it ptrace, and the
// driver's then: the test is skipped.
constexpr int NoPtrace = 124;
constexpr int Skipped = 77;
struct Unsupported {};

struct Setup {
  std::string output;  // "file" or a device
  long fileSizeLimit;  // 0: none
  std::vector<std::string> argv;
  std::string outPath, errPath;
};

struct Outcome {
  bool exited = false;
  int status = 0;  // the exit status, or the signal that ended it
  std::string out, err;
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + (errno != 0 ? std::string(": ") + strerror(errno) : ""));
}

// Every function of `program` by its name (up to its parameter list).
std::map<std::string, uintptr_t> Functions(const std::string& program) {
  FILE* const listing = popen(("nm -C --defined-only '" + program + "'").c_str(), "r");
  if (listing == nullptr) Fail("nm");
  std::map<std::string, uintptr_t> functions;
  char line[4096];
  while (fgets(line, sizeof line, listing) != nullptr) {
    unsigned long long address = 0;
    char type = 0;
    int nameStart = 0;
    if (sscanf(line, "%llx %c %n", &address, &type, &nameStart) != 2) continue;
    if (type != 'T' && type != 't') continue;
    std::string name = line + nameStart;
    name = name.substr(0, name.find_first_of("(\n"));
    functions.emplace(name, uintptr_t(address));
  }
  if (pclose(listing) != 0) Fail("nm " + program);
  return functions;
}

// A run of the program, stopped at its exec under ptrace.
pid_t Start(const Setup& setup) {
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // The same addresses in every run: the span's instructions are found
    // by the occurrence of their address.
    personality(ADDR_NO_RANDOMIZE);
    const int out = setup.output == "file"
                        ? open(setup.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                        : open(setup.output.c_str(), O_WRONLY);
    const int err = open(setup.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    if (setup.fileSizeLimit > 0) {
      const rlimit limit = {rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(NoPtrace);
    std::vector<char*> argv;
    for (const std::string& a : setup.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(126);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) Fail("waitpid");
  if (WIFEXITED(status) && WEXITSTATUS(status) == NoPtrace) throw Unsupported();
  if (!WIFSTOPPED(status)) Fail("exec of " + setup.argv[0]);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL);
  return pid;
}

void OnAlarm(int) {}

// The next stop or the end of the run; a run that hangs is killed.
int Wait(pid_t pid) {
  alarm(RunLimitSeconds);
  int status = 0;
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) Fail("waitpid");
    kill(pid, SIGKILL);
  }
  alarm(0);
  return status;
}

void Resume(__ptrace_request request, pid_t pid, int signal) {
  if (ptrace(request, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal))) != 0)
    Fail("ptrace resume");
}

uintptr_t InstructionPointer(pid_t pid) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) Fail("PTRACE_GETREGS");
  return uintptr_t(regs.rip);
}

void SetInstructionPointer(pid_t pid, uintptr_t address) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) Fail("PTRACE_GETREGS");
  regs.rip = address;
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) Fail("PTRACE_SETREGS");
}

// An INT3 over the first byte of an instruction; Remove puts the byte back.
struct Breakpoint {
  uintptr_t address;
  long original;
};

Breakpoint Insert(pid_t pid, uintptr_t address) {
  errno = 0;
  const long word = ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(address), nullptr);
  if (errno != 0) Fail("PTRACE_PEEKTEXT");
  const long patched = (word & ~0xFFL) | 0xCC;
  if (ptrace(PTRACE_POKETEXT, pid, reinterpret_cast<void*>(address),
             reinterpret_cast<void*>(patched)) != 0)
    Fail("PTRACE_POKETEXT");
  return {address, word};
}

void Remove(pid_t pid, const Breakpoint& b) {
  if (ptrace(PTRACE_POKETEXT, pid, reinterpret_cast<void*>(b.address),
             reinterpret_cast<void*>(b.original)) != 0)
    Fail("PTRACE_POKETEXT");
}

// Lets the run go on until it stops for a breakpoint (true) or ends
// (false, with *status set).  Other signals reach the program as sent.
bool ContinueToTrap(pid_t pid, __ptrace_request request, int* status) {
  int signal = 0;
  for (;;) {
    Resume(request, pid, signal);
    *status = Wait(pid);
    if (!WIFSTOPPED(*status)) return false;
    if (WSTOPSIG(*status) == SIGTRAP) return true;
    signal = WSTOPSIG(*status);
  }
}

// Runs to the first instruction of the first span start entered; false
// when the run ends without entering one.
bool RunToSpan(pid_t pid, const std::vector<uintptr_t>& starts, int* status) {
  std::vector<Breakpoint> set;
  for (const uintptr_t a : starts) set.push_back(Insert(pid, a));
  if (!ContinueToTrap(pid, PTRACE_CONT, status)) return false;
  for (const Breakpoint& b : set) Remove(pid, b);
  SetInstructionPointer(pid, InstructionPointer(pid) - 1);
  return true;
}

Outcome Finish(pid_t pid, int status, const Setup& setup) {
  while (WIFSTOPPED(status)) {
    const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    Resume(PTRACE_CONT, pid, signal);
    status = Wait(pid);
  }
  Outcome o;
  o.exited = WIFEXITED(status);
  o.status = o.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  if (setup.output == "file") o.out = ReadBinaryFile(setup.outPath);
  o.err = ReadBinaryFile(setup.errPath);
  return o;
}

// The system call the run stands at, if it stands at one.
struct SystemCall {
  unsigned long long number, firstArgument;
};

std::optional<SystemCall> SystemCallAt(pid_t pid) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) Fail("PTRACE_GETREGS");
  errno = 0;
  const long code = ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(regs.rip), nullptr);
  if (errno != 0) Fail("PTRACE_PEEKTEXT");
  constexpr long Syscall = 0x050F;  // 0F 05
  if ((code & 0xFFFF) != Syscall) return std::nullopt;
  return SystemCall{regs.rax, regs.rdi};
}

// The run without a signal: the span's instructions, in order, the first
// system call among them and the last write to standard error, and how
// the run ends.
struct ReferenceRun {
  std::vector<uintptr_t> span;
  std::optional<size_t> firstSystemCall, stdErrorWrite;
  Outcome outcome;
};

ReferenceRun Reference(const Setup& setup, const std::vector<uintptr_t>& starts,
                       uintptr_t end) {
  ReferenceRun r;
  const pid_t pid = Start(setup);
  int status = 0;
  if (!RunToSpan(pid, starts, &status)) Fail("the run never starts its termination");
  for (uintptr_t at = InstructionPointer(pid); at != end; at = InstructionPointer(pid)) {
    // A repeated string instruction stops after each of its rounds at the
    // same address: one instruction of the span.
    if (r.span.empty() || r.span.back() != at) r.span.push_back(at);
    if (const auto call = SystemCallAt(pid)) {
      if (!r.firstSystemCall) r.firstSystemCall = r.span.size() - 1;
      if (call->number == SYS_write && call->firstArgument == 2)
        r.stdErrorWrite = r.span.size() - 1;
    }
    if (!ContinueToTrap(pid, PTRACE_SINGLESTEP, &status))
      Fail("the run ends before " + std::string(SpanEnd));
  }
  r.outcome = Finish(pid, status, setup);
  return r;
}

// The run with a fault signal at the span's instruction `index`.
Outcome Faulted(const Setup& setup, const std::vector<uintptr_t>& starts,
                const std::vector<uintptr_t>& span, size_t index) {
  const pid_t pid = Start(setup);
  int status = 0;
  if (!RunToSpan(pid, starts, &status)) Fail("the run never starts its termination");
  // The run stands at the span's first instruction: the target's
  // occurrences after it are counted, and met one by one.
  const uintptr_t target = span[index];
  size_t occurrences = 0;
  for (size_t i = 1; i <= index; ++i) occurrences += span[i] == target;
  for (size_t hit = 0; hit < occurrences; ++hit) {
    while (InstructionPointer(pid) == target)
      if (!ContinueToTrap(pid, PTRACE_SINGLESTEP, &status)) Fail("the run ends before the point");
    const Breakpoint b = Insert(pid, target);
    if (!ContinueToTrap(pid, PTRACE_CONT, &status)) Fail("the run ends before the point");
    Remove(pid, b);
    SetInstructionPointer(pid, InstructionPointer(pid) - 1);
    if (InstructionPointer(pid) != target) Fail("stopped at an unknown breakpoint");
  }
  siginfo_t info = {};
  info.si_signo = SIGSEGV;
  info.si_code = SEGV_MAPERR;
  info.si_addr = reinterpret_cast<void*>(FaultAddress);
  if (ptrace(PTRACE_SETSIGINFO, pid, nullptr, &info) != 0) Fail("PTRACE_SETSIGINFO");
  Resume(PTRACE_CONT, pid, SIGSEGV);
  return Finish(pid, Wait(pid), setup);
}

// "Runtime error NNN at XXXXXXXX" and the line end.
std::string ReportLine(int number, uintptr_t location) {
  using namespace contract;
  std::string line = ReportTemplate;
  for (int i = NumberEnd - 1; i >= NumberEnd - NumberDigits; --i, number /= 10)
    if (number != 0 || i == NumberEnd - 1) line[size_t(i)] = char('0' + number % 10);
  uint32_t low = uint32_t(location);  // the field shows the low 32 bits
  for (int i = LocationEnd - 1; i >= LocationEnd - LocationDigits; --i, low /= 16)
    line[size_t(i)] = "0123456789ABCDEF"[low % 16];
  return line + EndOfLine;
}

const size_t ReportBytes = ReportLine(0, 0).size();

// What standard output holds before its report, its storage markers taken
// out and counted.
struct RunText {
  std::string text;
  int requests = 0, releases = 0;
};

RunText BeforeReport(const std::string& out) {
  RunText r;
  const std::string body = out.substr(0, out.find(ReportStart().text));
  for (size_t i = 0; i < body.size(); ++i) {
    const size_t close = body[i] == '[' ? body.find(']', i) : std::string::npos;
    if (close == std::string::npos) {
      r.text += body[i];
      continue;
    }
    const std::string marker = body.substr(i, close + 1 - i);
    r.requests += marker == "[request]";
    r.releases += marker == "[release]";
    i = close;
  }
  return r;
}

// Standard output from its report on ("" without one).
std::string ReportOnStdOutput(const Outcome& o) {
  const size_t start = o.out.find(ReportStart().text);
  return start == std::string::npos ? "" : o.out.substr(start);
}

// The first report the run gave: on standard error, or else on standard
// output; "" for none.
std::string FirstReport(const Outcome& o) {
  return (o.err.empty() ? ReportOnStdOutput(o) : o.err).substr(0, ReportBytes);
}

// The failures a run may report, the way its own is reported without a
// signal, and the text it writes before that.
struct Expectation {
  int ownNumber = 0;  // 0: the run does not fail without the signal
  std::string ownReport;
  RunText text;
  // The instructions at which a fault leaves no report at all: those from
  // the hand-over of the report to standard error (at most once, whatever
  // becomes of that write) to its write's system call.
  size_t unreportedFrom = 0, unreportedTo = 0;
  // Where the run's own failure must stand by: a run that has failed when
  // its span starts (in the outer handler, or in EndWithRuntimeError)
  // records that failure before it does anything about it (a clean-up, a
  // write).  No bound for a run that fails inside the sequence.
  std::optional<size_t> ownBy;
};

// How many instructions before its system call the write of the report
// to standard error may be handed over: the call of the handle, the
// platform's write and the C library's wrapper.
constexpr size_t StdErrorHandOverReach = 64;

Expectation Expect(const ReferenceRun& reference, bool failedBeforeSpan) {
  Expectation e;
  const Outcome& o = reference.outcome;
  e.text = BeforeReport(o.out);
  if (o.exited && o.status == 0) return e;
  e.ownReport = FirstReport(o);
  unsigned long long location = 0;
  if (!o.exited ||
      sscanf(e.ownReport.c_str() + strlen(ReportStart().text), "%d at %llx", &e.ownNumber,
             &location) != 2 ||
      e.ownNumber != o.status || e.ownReport != ReportLine(e.ownNumber, location))
    Fail("the run without a signal gives no report of its status " + std::to_string(o.status));
  if (!o.err.empty() && reference.stdErrorWrite) {
    e.unreportedTo = *reference.stdErrorWrite + 1;
    e.unreportedFrom = e.unreportedTo > StdErrorHandOverReach
                           ? e.unreportedTo - StdErrorHandOverReach : 0;
  }
  if (failedBeforeSpan) e.ownBy = reference.firstSystemCall;
  return e;
}

// Which failure a faulted run reported, or why it broke the rule.
enum class Reported { Fault, RunsOwn, Unreported, Broken };

Reported Judge(const Outcome& o, const Expectation& e, size_t index, uintptr_t faultLocation,
               std::string* why) {
  if (!o.exited) {
    *why = "killed by signal " + std::to_string(o.status);
    return Reported::Broken;
  }
  const std::string faultReport = ReportLine(contract::AccessViolationError, faultLocation);
  const std::string first = FirstReport(o), onStdOutput = ReportOnStdOutput(o);
  Reported kind = Reported::Broken;
  if (first == faultReport && o.status == contract::AccessViolationError)
    kind = Reported::Fault;
  else if (e.ownNumber != 0 && first == e.ownReport && o.status == e.ownNumber)
    kind = Reported::RunsOwn;
  else if (first.empty() && o.status == e.ownNumber && index >= e.unreportedFrom &&
           index < e.unreportedTo)
    kind = Reported::Unreported;
  const std::string& expected = kind == Reported::Fault ? faultReport : e.ownReport;
  const RunText before = BeforeReport(o.out);
  if (kind == Reported::Broken)
    *why = first.empty() ? "no report" : "the report is not that of the first failure";
  else if (!o.err.empty() && o.err != expected)
    *why = "standard error holds more than the one report";
  else if (onStdOutput.size() > expected.size())
    *why = "standard output holds more than one report";
  else if (onStdOutput != expected.substr(0, onStdOutput.size()))
    *why = "standard output's report is not the one report";
  else if (!e.text.text.starts_with(before.text))
    *why = "standard output before the report is not the run's own text";
  else if (before.releases > before.requests || before.requests > e.text.requests)
    *why = "storage released twice";
  else
    return kind;
  return Reported::Broken;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes.substr(bytes.size() > 160 ? bytes.size() - 160 : 0)) {
    if (c == '\r') text += "\\r";
    else if (c == '\n') text += "\\n";
    else text += c;
  }
  return text;
}

int Sweep(const Setup& setup) {
  const std::map<std::string, uintptr_t> functions = Functions(setup.argv[0]);
  std::vector<uintptr_t> starts;
  for (const char* name : SpanStarts) {
    const auto f = functions.find(name);
    if (f == functions.end()) Fail(std::string("no function ") + name);
    starts.push_back(f->second);
  }
  const auto end = functions.find(SpanEnd);
  if (end == functions.end()) Fail(std::string("no function ") + SpanEnd);

  const ReferenceRun reference = Reference(setup, starts, end->second);
  const std::vector<uintptr_t>& span = reference.span;
  size_t first = 0;
  while (span.front() != starts[first]) ++first;
  const Expectation expected = Expect(reference, SpanStarts[first] != std::string("EndProgram"));
  printf("%zu instructions from %s's first to %s; the run without a signal ends with %d\n",
         span.size(), SpanStarts[first], SpanEnd, reference.outcome.status);

  int failures = 0;
  std::map<Reported, int> counts;
  std::optional<size_t> ownFrom;  // the first instruction at which the run's own failure stood
  for (size_t i = 0; i < span.size(); ++i) {
    const Outcome o = Faulted(setup, starts, span, i);
    std::string why;
    Reported kind = Judge(o, expected, i, span[i], &why);
    if (kind == Reported::RunsOwn && !ownFrom) ownFrom = i;
    if (kind == Reported::Fault && ownFrom) {
      why = "the fault replaces the run's own failure, which stood from instruction " +
            std::to_string(*ownFrom);
      kind = Reported::Broken;
    }
    if (kind == Reported::Fault && expected.ownBy && i >= *expected.ownBy) {
      why = "the fault replaces the run's own failure, not recorded by the first system call, "
            "instruction " + std::to_string(*expected.ownBy);
      kind = Reported::Broken;
    }
    ++counts[kind];
    if (kind != Reported::Broken) continue;
    ++failures;
    printf("instruction %zu at %llx: %s (%s %d)\n  out: ...%s\n  err: %s\n", i,
           static_cast<unsigned long long>(span[i]), why.c_str(),
           o.exited ? "exit" : "signal", o.status, Printable(o.out).c_str(),
           Printable(o.err).c_str());
  }
  printf("the fault reported at %d, the run's own failure at %d, no report at %d; "
         "%d of %zu instructions failed\n",
         counts[Reported::Fault], counts[Reported::RunsOwn], counts[Reported::Unreported],
         failures, span.size());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s file|DEVICE FILE-SIZE-LIMIT PROGRAM [ARGUMENT]\n", argv[0]);
    return 2;
  }
  struct sigaction alarm = {};
  alarm.sa_handler = OnAlarm;  // no SA_RESTART: the wait returns
  sigaction(SIGALRM, &alarm, nullptr);
  char folder[] = "/tmp/signal-sweep-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    perror("mkdtemp");
    return 2;
  }
  Setup setup = {argv[1], atol(argv[2]), {argv + 3, argv + argc},
                 std::string(folder) + "/out", std::string(folder) + "/err"};
  int result = 2;
  try {
    result = Sweep(setup);
  } catch (const Unsupported&) {
    fprintf(stderr, "signal_sweep: skipped: the system refuses ptrace (PTRACE_TRACEME)\n");
    result = Skipped;
  } catch (const std::exception& e) {
    fprintf(stderr, "signal_sweep: %s\n", e.what());
  }
  unlink(setup.outPath.c_str());
  unlink(setup.errPath.c_str());
  rmdir(folder);
  return result;
}
