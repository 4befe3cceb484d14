// SPDX-License-Identifier: MIT
// Times whole processes in interleaved rounds:
//   process_rounds ROUNDS WARMUP SEED OUTPUT PROGRAMS NAME=PATH...
// Each round runs every PATH once, in an order shuffled anew for the round
// (from SEED, so that a run can be repeated order for order), with standard
// output sent to OUTPUT (a file, truncated before each run, or a device
// such as /dev/null).  WARMUP rounds go first and are not counted.
//
// A run's wall time runs from just before the vfork to just after the reap
// (the opening of OUTPUT is outside it).  The child does nothing between
// the two but point its standard output at OUTPUT and exec, so the span is
// what a user's shell pays for the program, not the runner's own work
// (posix_spawn's child resets every signal's action first: tens of system
// calls per run).  Its CPU time is the child's user and system time as the
// kernel counts it at the reap; its queue time is how long the child stood
// ready without a processor (the kernel's run delay, read while the exited
// child is not yet reaped).  A round in which some run queued for longer
// than QueuedLimit is flagged: on a busy machine the wait is in the wall
// time but not in the CPU time, and it pulls every wall ratio toward 1.
//
// A round lasts a few milliseconds, so a drift of the machine's load
// between rounds reaches every program of a round alike, and the ratio of
// two programs' times is taken round by round.  For each of the two times:
// each program's median and quartiles over the rounds, then for each of the
// first PROGRAMS names and each of the others (the floors) the figures of
// their ratios (round_summary.h), the spread of that ratio's median over
// BlockCount blocks of consecutive rounds (how far the median moves as the
// load drifts, which the confidence interval does not show), the same
// figures over the unflagged rounds alone, and for the wall time the gap,
// program minus floor, in microseconds.  A program that fails to start or
// exits with a status other than 0 ends the runner with status 1.
#include <fcntl.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "round_summary.h"

extern char** environ;

namespace {

// The two times of one run, in nanoseconds.
struct RunTimes {
  double wall;
  double cpu;     // user + system, the kernel's accounting of the child
  double queued;  // ready to run but without a processor
};

// A round with a run queued longer than this is flagged: a run itself
// takes 100 to 500 us, and an unloaded machine queues a child for a few.
constexpr double QueuedLimit = 50e3;

// The blocks of consecutive rounds whose medians give the spread.
constexpr int BlockCount = 10;

struct Program {
  std::string name;
  std::string path;
  std::vector<RunTimes> runs;  // one per counted round
};

int64_t Nanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// xorshift64*: a small generator whose sequence depends on the seed alone.
uint64_t NextRandom(uint64_t& state) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

void Shuffle(std::vector<size_t>& order, uint64_t& state) {
  for (size_t i = order.size() - 1; i > 0; --i)
    std::swap(order[i], order[size_t(NextRandom(state) % (i + 1))]);
}

int64_t Nanoseconds(const timeval& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_usec * 1000; }

// How long the exited, unreaped child pid stood ready without a
// processor: the second figure of its schedstat; 0 where the kernel keeps
// no such statistics.
double QueuedNanoseconds(pid_t pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", int(pid));
  FILE* stats = std::fopen(path, "r");
  if (!stats) return 0;
  unsigned long long running = 0, queued = 0;
  const bool read = std::fscanf(stats, "%llu %llu", &running, &queued) == 2;
  std::fclose(stats);
  return read ? double(queued) : 0;
}

// One run of path with standard output on output: false after saying why
// it failed.
bool TimeRun(const std::string& path, const char* output, RunTimes& times) {
  const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(output);
    return false;
  }
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  siginfo_t exited = {};
  int status = 0;
  rusage usage = {};
  const int64_t start = Nanoseconds();
  const pid_t pid = vfork();
  if (pid == 0) {
    // The child shares the runner's memory until the exec: nothing but
    // system calls here.
    if (dup2(fd, STDOUT_FILENO) == STDOUT_FILENO) execve(argv[0], argv, environ);
    _exit(127);
  }
  const bool ended = pid > 0 && waitid(P_PID, id_t(pid), &exited, WEXITED | WNOWAIT) == 0;
  const double queued = ended ? QueuedNanoseconds(pid) : 0;
  const bool reaped = ended && wait4(pid, &status, 0, &usage) == pid;
  const int64_t end = Nanoseconds();
  close(fd);
  if (pid < 0) {
    std::perror("process_rounds: vfork");
    return false;
  }
  if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // 127: the exec failed (or the program itself exited so).
    std::fprintf(stderr, "process_rounds: %s failed (wait status %#x)\n", argv[0], status);
    return false;
  }
  times = {double(end - start),
           double(Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime)), queued};
  return true;
}

// The figures of one ratio's rounds: SummaryText's, then the smallest and
// largest median of BlockCount blocks of consecutive rounds.
std::string RatioText(const std::vector<double>& perRound) {
  std::string text = SummaryText(SummariseRounds(perRound));
  const size_t blockSize = perRound.size() / BlockCount;
  if (blockSize == 0) return text;
  double lowest = 0, highest = 0;
  for (int b = 0; b < BlockCount; ++b) {
    const auto first = perRound.begin() + std::ptrdiff_t(size_t(b) * blockSize);
    const double median =
        SummariseRounds(std::vector<double>(first, first + std::ptrdiff_t(blockSize))).median;
    lowest = b == 0 ? median : std::min(lowest, median);
    highest = b == 0 ? median : std::max(highest, median);
  }
  char spread[48];
  std::snprintf(spread, sizeof spread, " {%.3f-%.3f}", lowest, highest);
  return text + spread;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s ROUNDS WARMUP SEED OUTPUT PROGRAMS NAME=PATH...\n",
                 argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]), warmup = std::atoi(argv[2]);
  uint64_t state = std::strtoull(argv[3], nullptr, 10) | 1;  // never the fixed point 0
  const char* output = argv[4];
  const int programCount = std::atoi(argv[5]);
  std::vector<Program> programs;
  for (int i = 6; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (!equals) {
      std::fprintf(stderr, "%s: %s is not NAME=PATH\n", argv[0], argv[i]);
      return 2;
    }
    programs.push_back({std::string(argv[i], size_t(equals - argv[i])), equals + 1, {}});
  }
  if (rounds < 1 || warmup < 0 || programCount < 1 || programCount >= int(programs.size())) {
    std::fprintf(stderr, "%s: ROUNDS must be at least 1, WARMUP not negative, "
                 "PROGRAMS at least 1 and fewer than the names\n", argv[0]);
    return 2;
  }

  std::vector<size_t> order(programs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int round = -warmup; round < rounds; ++round) {
    Shuffle(order, state);
    for (const size_t i : order) {
      RunTimes times;
      if (!TimeRun(programs[i].path, output, times)) return 1;
      if (round >= 0) programs[i].runs.push_back(times);
    }
  }

  // The rounds in which some run waited for a processor too long.
  std::vector<bool> flagged(size_t(rounds), false);
  int flaggedCount = 0;
  for (size_t r = 0; r < size_t(rounds); ++r) {
    for (const Program& p : programs) flagged[r] = flagged[r] || p.runs[r].queued > QueuedLimit;
    flaggedCount += flagged[r];
  }

  const struct {
    const char* name;
    double RunTimes::*field;
    bool compared;  // ratios (and, for the wall time, gaps) to the floors
  } measures[] = {{"wall time", &RunTimes::wall, true},
                  {"CPU time", &RunTimes::cpu, true},
                  {"queue time", &RunTimes::queued, false}};
  const struct {
    const char* label;
    double RoundSummary::*field;
  } rows[] = {{"median", &RoundSummary::median},
              {"first quartile", &RoundSummary::firstQuartile},
              {"third quartile", &RoundSummary::thirdQuartile}};
  const int width = 18;
  for (const auto& measure : measures) {
    if (&measure != measures) std::printf("\n");
    std::printf("%s (ms)%*s", measure.name, 11 - int(std::strlen(measure.name)), "");
    for (const Program& p : programs) std::printf("%*s", width, p.name.c_str());
    std::vector<RoundSummary> times;
    for (const Program& p : programs) {
      std::vector<double> ns;
      for (const RunTimes& run : p.runs) ns.push_back(run.*measure.field);
      times.push_back(SummariseRounds(ns));
    }
    for (const auto& row : rows) {
      std::printf("\n%-16s", row.label);
      for (const RoundSummary& t : times) std::printf("%*.3f", width, t.*row.field / 1e6);
    }
    std::printf("\n");
    if (!measure.compared) continue;

    // One line of figures per program and floor, all rounds, then the
    // unflagged ones.
    const auto pairLines = [&](const char* heading, const char* between,
                               double (*of)(double, double)) {
      std::printf("\n   %s %s, one per round: %s {%s over %d blocks of rounds}\n",
                  measure.name, heading, SummaryLegend, "lowest-highest median", BlockCount);
      for (int p = 0; p < programCount; ++p)
        for (size_t f = size_t(programCount); f < programs.size(); ++f) {
          std::vector<double> all, unflagged;
          for (size_t r = 0; r < size_t(rounds); ++r) {
            const double value = of(programs[size_t(p)].runs[r].*measure.field,
                                    programs[f].runs[r].*measure.field);
            all.push_back(value);
            if (!flagged[r]) unflagged.push_back(value);
          }
          const std::string label = programs[size_t(p)].name + between + programs[f].name;
          std::printf("   %-34s %s\n", label.c_str(), RatioText(all).c_str());
          if (flaggedCount > 0 && !unflagged.empty())
            std::printf("   %-34s %s\n", "  without the flagged rounds",
                        RatioText(unflagged).c_str());
        }
    };
    pairLines("ratios, program / floor", " / ",
              [](double program, double floor) { return program / floor; });
    if (measure.field == &RunTimes::wall)
      pairLines("gaps in microseconds, program - floor", " - ",
                [](double program, double floor) { return (program - floor) / 1e3; });
  }
  std::printf("\nflagged rounds (some run queued for a processor over %.0f us): %d of %d\n",
              QueuedLimit / 1e3, flaggedCount, rounds);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("process_rounds: standard output");
    return 1;
  }
  return 0;
}
