// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace {

// Appends until read fails or returns 0, which a pipe gives only once every copy of its write end
// is closed; takes over `fd` and closes it.
std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, size_t(count));
  close(fd);
  return bytes;
}

}  // namespace

std::string ProgramUnderTest(const char* variable, const char* built) {
  const char* path = getenv(variable);
  // A variable set to the empty string counts as unset.
  return path != nullptr && *path != '\0' ? path : built;
}

std::string StracePath() {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/strace";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<int>& blockedSignals) {
  int out[2], err[2];
  // Without its pipes no child is started: the default result has `exited` false and signal 0, a
  // pair that no finished child gives.
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]); close(out[1]); close(err[0]); close(err[1]);
    // A blocked mask survives exec.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int s : blockedSignals) sigaddset(&blocked, s);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and the stdio buffers copied
    // from the parent, so nothing runs or prints twice.
    _exit(127);
  }
  // Until the parent drops its own write ends, ReadAll would wait for ever for the end of file.
  close(out[1]);
  close(err[1]);
  ChildResult result;
  result.out = ReadAll(out[0]);  // both outputs stay far below a pipe's capacity
  result.err = ReadAll(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}
