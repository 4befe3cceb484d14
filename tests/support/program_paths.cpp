// SPDX-License-Identifier: MIT
#include "program_paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>

std::string ProgramUnderTest(const char* variable, const char* built) {
  const char* path = getenv(variable);
  // The null test must come before the first character is read; an empty value falls back to
  // `built`.
  return path != nullptr && *path != '\0' ? path : built;
}

std::string StracePath() {
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/strace";
    // The first match in PATH order wins; an empty entry is skipped, though a shell takes it as
    // the current directory.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}
