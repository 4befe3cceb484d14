/*
 * Gets zeroed blocks from calloc and returns them through free, always reporting success.
 */
#include <stdlib.h>

#include "../os.h"

void* OsAllocateZeroed(size_t bytes) { return calloc(1, bytes); }

bool OsRelease(void* block) {
  free(block);  // free cannot refuse
  return true;
}
