// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "contract.h"

std::string ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

const std::string& TableFixture() {
  // Read on the first call and kept; if the read throws, the static stays uninitialized and the
  // next call tries again.
  static const std::string table = ReadBinaryFile(DIFFSWEEP_TABLE);
  return table;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    // Without a further newline find gives npos, and min picks the last index instead: "a\nb" is
    // cut at 2, then at 3. The loop condition keeps empty text from reaching size() - 1, which
    // would wrap.
    const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

namespace {

// The text cut into pieces of `size` bytes, the last one shorter.
std::vector<std::string> Blocks(const std::string& text, size_t size) {
  std::vector<std::string> blocks;
  for (size_t start = 0; start < text.size(); start += size)
    blocks.push_back(text.substr(start, size));
  return blocks;
}

}  // namespace

std::vector<std::string> TableBlocks() { return Blocks(TableFixture(), contract::BlockSize); }

// The last block is left out even when it is full: a table of exactly two blocks gives one
// BlockSize.
size_t SweepBytes() { return TableFixture().size() - TableBlocks().back().size(); }
