// SPDX-License-Identifier: MIT
// The keyboard probe stands in a file of its own so that a test build can
// link its own answer and so reach the registry override.
#include <windows.h>

#include "../os.h"

int32_t OsGetKeyboardType(int32_t which) { return GetKeyboardType(which); }
