// SPDX-License-Identifier: MIT
// The run-time's memory manager.  It serves blocks from one zone of storage
// that the program holds from its start, so that no request or release
// costs a round trip to the system.  The zone is used from its start
// upward and is emptied, to be used again, whenever its last live block is
// released: the sample arrays of one GaussDiff call are both released
// before the next call makes its requests.
#pragma once

#include <stddef.h>

// `bytes` (> 0) zero-filled bytes aligned to 16, or null when the zone has
// no room for them.
void* RequestBlock(size_t bytes);
// Releases a live block; false, and nothing changes, for anything else (a
// pointer the manager did not hand out, or one released already).
bool ReleaseBlock(void* block);
// Releases every block at once: the zone is empty again (at termination).
void ReleaseAllBlocks();
