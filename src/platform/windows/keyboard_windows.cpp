// SPDX-License-Identifier: MIT
// The keyboard probe, the library diffsweep_keyboard: a test build links
// its own probe in its place (tests/windows/keyboard_type7.cpp).
#include <windows.h>

#include "../os.h"

int32_t OsGetKeyboardType(int32_t which) { return GetKeyboardType(which); }
