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
// The text cut into pieces of `size` bytes, the last one shorter.
std::vector<std::string> Blocks(const std::string& text, size_t size);
// The requests in which the table reaches a file or a pipe: the stream's
// full buffers, then the rest at termination.
std::vector<std::string> TableBlocks();
