/*
 * Zeroed blocks live on the process heap, and release passes on HeapFree's refusal.
 */
#include <windows.h>

#include "../os.h"

void* OsAllocateZeroed(std::size_t bytes) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

bool OsRelease(void* block) {
  return HeapFree(GetProcessHeap(), 0, block) != FALSE;
}
