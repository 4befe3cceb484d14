// SPDX-License-Identifier: MIT
/* Runs a command RUNS times with standard output sent to OUTPUT (a file,
   or a device such as /dev/null) and reports the medians of its peak
   resident memory and of the page faults it takes after exec.
     peak_memory RUNS OUTPUT COMMAND [ARG...]
   VmHWM is read from /proc at the child's exit stop (ptrace), so it is the
   program's own high-water mark.  ru_maxrss from wait4 is shown beside it:
   Linux folds the pre-exec image (a copy of this runner) into that one.
   The faults are the child's count at its exit stop less its count at the
   stop after exec, so neither this runner's image before exec nor the
   kernel's loading of the program is in them. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static long StatusField(pid_t pid, const char* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t n = strlen(name);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, name, n) == 0 && line[n] == ':') {
      value = strtol(line + n + 1, NULL, 10);
      break;
    }
  fclose(f);
  return value;
}

/* The child's minor and major faults so far: fields 10 and 12 of
   /proc/PID/stat, after the command name, which is in parentheses and may
   hold spaces. */
static long FaultCount(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char line[1024];
  const int got = fgets(line, sizeof line, f) != NULL;
  fclose(f);
  const char* fields = got ? strrchr(line, ')') : NULL;
  long minor, major;
  if (!fields || sscanf(fields + 1, " %*c %*d %*d %*d %*d %*d %*u %ld %*u %ld",
                        &minor, &major) != 2)
    return -1;
  return minor + major;
}

static int CompareLong(const void* a, const void* b) {
  const long x = *(const long*)a, y = *(const long*)b;
  return (x > y) - (x < y);
}

static long Median(long* v, int n) {
  qsort(v, (size_t)n, sizeof *v, CompareLong);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* One run: 0 on success, with the child's figures (memory in kB). */
static int RunOnce(const char* output, char** command, long* hwm, long* rss,
                   long* maxrss, long* faults) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    close(fd);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(126);
    execv(command[0], command);
    _exit(127);
  }
  int status;
  /* The stop at exec, then one at exit, before the memory is gone. */
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  const long faultsAtExec = FaultCount(pid);
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  *hwm = *rss = *faults = -1;
  for (;;) {
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      *maxrss = usage.ru_maxrss;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
    }
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      *hwm = StatusField(pid, "VmHWM");
      *rss = StatusField(pid, "VmRSS");
      const long faultsAtExit = FaultCount(pid);
      if (faultsAtExec >= 0 && faultsAtExit >= 0)
        *faults = faultsAtExit - faultsAtExec;
    }
    const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP
                           ? WSTOPSIG(status)
                           : 0;
    ptrace(PTRACE_CONT, pid, NULL, (void*)(long)signal);
  }
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s RUNS OUTPUT COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  const int runs = atoi(argv[1]);
  if (runs < 1) return 2;
  long* figures = calloc((size_t)runs * 4, sizeof(long));
  if (!figures) return 2;
  long *hwm = figures, *rss = hwm + runs, *maxrss = rss + runs,
       *faults = maxrss + runs;
  for (int i = 0; i < runs; ++i)
    if (RunOnce(argv[2], argv + 3, hwm + i, rss + i, maxrss + i,
                faults + i) != 0 || hwm[i] < 0 || faults[i] < 0) {
      fprintf(stderr, "%s: run %d of %s failed\n", argv[0], i, argv[3]);
      return 1;
    }
  printf("VmHWM_kB=%ld VmRSS_at_exit_kB=%ld ru_maxrss_kB=%ld faults_after_exec=%ld\n",
         Median(hwm, runs), Median(rss, runs), Median(maxrss, runs),
         Median(faults, runs));
  return 0;
}
