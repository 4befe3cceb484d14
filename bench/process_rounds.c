// SPDX-License-Identifier: MIT
/* Times whole processes in interleaved rounds:
     process_rounds ROUNDS WARMUP SEED OUTPUT PROGRAM...
   Each round runs every PROGRAM once, in an order shuffled anew for the
   round (from SEED, so that a run can be repeated order for order), with
   standard output sent to OUTPUT (a file, truncated before each run, or a
   device such as /dev/null).  WARMUP rounds go first and are not printed.
   For each counted round one line: the wall time of each program's run in
   nanoseconds, in the order the programs are named, from just before the
   spawn to just after the reap (the opening of OUTPUT is outside it).
   A round lasts a few milliseconds, so a drift of the machine's load
   between rounds reaches every program of a round alike; the ratios are
   taken round by round by whoever reads the lines (tools/bench-process.sh).
   A program that fails to start or exits with a status other than 0 ends
   the runner with status 1. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int64_t Nanoseconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* xorshift64*: a small generator whose sequence depends on the seed alone. */
static uint64_t NextRandom(uint64_t* state) {
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  return *state * 0x2545F4914F6CDD1DULL;
}

static void Shuffle(int* order, int count, uint64_t* state) {
  for (int i = count - 1; i > 0; --i) {
    const int j = (int)(NextRandom(state) % (uint64_t)(i + 1));
    const int t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
}

/* One run of program with standard output on OUTPUT: its wall time in
   nanoseconds, or -1 after saying why it failed. */
static int64_t TimeRun(const char* program, const char* output) {
  const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    perror(output);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  char* argv[] = {(char*)program, NULL};
  pid_t pid;
  int status = 0;
  const int64_t start = Nanoseconds();
  const int spawned = posix_spawn(&pid, program, &actions, NULL, argv, environ);
  const int reaped = spawned == 0 && waitpid(pid, &status, 0) == pid;
  const int64_t end = Nanoseconds();
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (spawned != 0) {
    fprintf(stderr, "process_rounds: cannot start %s: %s\n", program, strerror(spawned));
    return -1;
  }
  if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "process_rounds: %s failed (wait status %#x)\n", program, status);
    return -1;
  }
  return end - start;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: %s ROUNDS WARMUP SEED OUTPUT PROGRAM...\n", argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
  uint64_t state = strtoull(argv[3], NULL, 10) | 1; /* never the fixed point 0 */
  const char* output = argv[4];
  char** programs = argv + 5;
  const int count = argc - 5;
  if (rounds < 1 || warmup < 0) {
    fprintf(stderr, "%s: ROUNDS must be at least 1, WARMUP not negative\n", argv[0]);
    return 2;
  }
  int* order = malloc(sizeof *order * (size_t)count);
  int64_t* times = malloc(sizeof *times * (size_t)count);
  if (!order || !times) return 1;
  for (int i = 0; i < count; ++i) order[i] = i;

  for (int round = -warmup; round < rounds; ++round) {
    Shuffle(order, count, &state);
    for (int i = 0; i < count; ++i) {
      times[order[i]] = TimeRun(programs[order[i]], output);
      if (times[order[i]] < 0) return 1;
    }
    if (round < 0) continue;
    for (int i = 0; i < count; ++i)
      printf(i + 1 < count ? "%lld " : "%lld\n", (long long)times[i]);
  }
  return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
