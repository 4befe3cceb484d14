// SPDX-License-Identifier: MIT
// The keyboard probe's answer on the machines that read the registry
// override: type 7, OEM subtype 0x0D in bits 8 to 15.
#include "platform/os.h"

int32_t OsGetKeyboardType(int32_t which) { return which == 0 ? 7 : 0x0D00; }
