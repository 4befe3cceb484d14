// SPDX-License-Identifier: MIT
// The table the program must print, byte for byte, read from the committed
// fixture (path given to each test target as DIFFSWEEP_TABLE).
#pragma once

#include <string>
#include <vector>

std::string ReadBinaryFile(const std::string& path);
const std::string& TableFixture();
// The text cut after each "\n", the last piece kept even without one.
std::vector<std::string> SplitLines(const std::string& text);
// The requests in which the table reaches a file or a pipe: the stream's
// full buffers during the sweep, then the rest at termination, the final
// hand-over.
std::vector<std::string> TableBlocks();
// The table's bytes handed out during the sweep: all but the final
// hand-over's.
size_t SweepBytes();
