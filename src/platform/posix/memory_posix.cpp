/*
 * Serves zeroed blocks from the C heap; release takes only such blocks, or null.
 */
#include <cstdlib>

#include "../os.h"

void* OsAllocateZeroed(std::size_t bytes) { return std::calloc(1, bytes); }

bool OsRelease(void* block) {
  std::free(block);  // free cannot refuse
  return true;
}
