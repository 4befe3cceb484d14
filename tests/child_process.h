// Runs a program of the build in a child process, standard output and
// standard error captured through pipes.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
  std::string out;
  std::string err;
  bool exited = false;  // false: ended by a signal
  int exitStatus = -1;
  int signal = 0;
};

// `blockedSignals`: signals the child starts with blocked, as a parent may
// hand them over.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<int>& blockedSignals = {});
