// SPDX-License-Identifier: MIT
// Times whole processes in interleaved rounds:
//   process_rounds ROUNDS WARMUP SEED OUTPUT PROGRAMS NAME=PATH...
// Each round runs every PATH once, in an order shuffled anew for the round
// (from SEED, so that a run can be repeated order for order), with standard
// output sent to OUTPUT (a file, truncated before each run, or a device
// such as /dev/null).  WARMUP rounds go first and are not counted.  A run's
// wall time runs from just before the spawn to just after the reap (the
// opening of OUTPUT is outside it); its CPU time is the child's user and
// system time as the kernel counts it at the reap (time spent waiting for
// a processor on a busy machine is in the first, not in the second).  A round lasts a few milliseconds, so a
// drift of the machine's load between rounds reaches every program of a
// round alike, and the ratio of two programs' times is taken round by
// round.  For each of the two times: each program's median and quartiles
// over the rounds, then for each of the first PROGRAMS names and each of
// the others (the floors) the figures of their ratios (round_summary.h).  A program that fails to
// start or exits with a status other than 0 ends the runner with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
  double cpu;  // user + system, the kernel's accounting of the child
};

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

// One run of path with standard output on output: false after saying why
// it failed.
bool TimeRun(const std::string& path, const char* output, RunTimes& times) {
  const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(output);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  int status = 0;
  rusage usage = {};
  const int64_t start = Nanoseconds();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  const bool reaped = spawned == 0 && wait4(pid, &status, 0, &usage) == pid;
  const int64_t end = Nanoseconds();
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (spawned != 0) {
    std::fprintf(stderr, "process_rounds: cannot start %s: %s\n", argv[0],
                 std::strerror(spawned));
    return false;
  }
  if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "process_rounds: %s failed (wait status %#x)\n", argv[0], status);
    return false;
  }
  times = {double(end - start), double(Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime))};
  return true;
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

  const struct {
    const char* name;
    double RunTimes::*field;
  } measures[] = {{"wall time", &RunTimes::wall}, {"CPU time", &RunTimes::cpu}};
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
    std::printf("\n\n   %s ratios, program / floor, one per round: %s\n", measure.name,
                SummaryLegend);
    for (int p = 0; p < programCount; ++p)
      for (size_t f = size_t(programCount); f < programs.size(); ++f) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
          ratios.push_back(programs[size_t(p)].runs[size_t(r)].*measure.field /
                           programs[f].runs[size_t(r)].*measure.field);
        const std::string label = programs[size_t(p)].name + " / " + programs[f].name;
        std::printf("   %-34s %s\n", label.c_str(), SummaryText(SummariseRounds(ratios)).c_str());
      }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("process_rounds: standard output");
    return 1;
  }
  return 0;
}
