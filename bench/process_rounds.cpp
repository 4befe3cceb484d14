// SPDX-License-Identifier: MIT
// Times whole processes in interleaved rounds:
//   process_rounds ROUNDS WARMUP SEED OUTPUT PROGRAMS NAME=PATH...
// Each round runs every PATH once, in an order shuffled anew for the round
// (from SEED, so that a run can be repeated order for order), with standard
// output sent to OUTPUT (a file, truncated before each run, or a device
// such as /dev/null).  WARMUP rounds go first and are not counted.  A run's
// wall time runs from just before the spawn to just after the reap; the
// opening of OUTPUT is outside it.  A round lasts a few milliseconds, so a
// drift of the machine's load between rounds reaches every program of a
// round alike, and the ratio of two programs' times is taken round by
// round.  Prints each program's median and quartiles over the rounds, then
// for each of the first PROGRAMS names and each of the others (the floors)
// the figures (round_summary.h) of their ratios and of their differences.  A program that fails to
// start or exits with a status other than 0 ends the runner with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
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

struct Program {
  std::string name;
  std::string path;
  std::vector<double> times;  // ns, one per counted round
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

// One run of path with standard output on output: its wall time in
// nanoseconds, or -1 after saying why it failed.
int64_t TimeRun(const std::string& path, const char* output) {
  const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(output);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  int status = 0;
  const int64_t start = Nanoseconds();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  const bool reaped = spawned == 0 && waitpid(pid, &status, 0) == pid;
  const int64_t end = Nanoseconds();
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (spawned != 0) {
    std::fprintf(stderr, "process_rounds: cannot start %s: %s\n", argv[0],
                 std::strerror(spawned));
    return -1;
  }
  if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "process_rounds: %s failed (wait status %#x)\n", argv[0], status);
    return -1;
  }
  return end - start;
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
      const int64_t ns = TimeRun(programs[i].path, output);
      if (ns < 0) return 1;
      if (round >= 0) programs[i].times.push_back(double(ns));
    }
  }

  std::vector<RoundSummary> times;
  for (const Program& p : programs) times.push_back(SummariseRounds(p.times));
  const int width = 18;
  std::printf("%-16s", "wall time (ms)");
  for (const Program& p : programs) std::printf("%*s", width, p.name.c_str());
  const struct {
    const char* label;
    double RoundSummary::*field;
  } rows[] = {{"median", &RoundSummary::median},
              {"first quartile", &RoundSummary::firstQuartile},
              {"third quartile", &RoundSummary::thirdQuartile}};
  for (const auto& row : rows) {
    std::printf("\n%-16s", row.label);
    for (const RoundSummary& t : times) std::printf("%*.3f", width, t.*row.field / 1e6);
  }
  // Ratios, then differences: the floor's own start-up grows and shrinks
  // with the machine's load, which moves a ratio to it; the difference,
  // the program's cost beyond the floor, moves less.
  const struct {
    const char* heading;
    const char* sign;
    double (*figure)(double program, double floor);
  } comparisons[] = {
      {"wall-time ratios, program / floor", " / ",
       [](double program, double floor) { return program / floor; }},
      {"wall-time differences (us), program - floor", " - ",
       [](double program, double floor) { return (program - floor) / 1e3; }}};
  for (const auto& comparison : comparisons) {
    std::printf("\n\n   %s, one per round: %s", comparison.heading, SummaryLegend);
    for (int p = 0; p < programCount; ++p)
      for (size_t f = size_t(programCount); f < programs.size(); ++f) {
        std::vector<double> figures;
        for (int r = 0; r < rounds; ++r)
          figures.push_back(comparison.figure(programs[size_t(p)].times[size_t(r)],
                                              programs[f].times[size_t(r)]));
        const std::string label = programs[size_t(p)].name + comparison.sign + programs[f].name;
        std::printf("\n   %-34s %s", label.c_str(), SummaryText(SummariseRounds(figures)).c_str());
      }
  }
  std::printf("\n");
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
