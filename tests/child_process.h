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

ChildResult RunChild(const std::vector<std::string>& argv);
