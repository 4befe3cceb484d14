// SPDX-License-Identifier: MIT
#include "frame_state.h"

// Constant-initialised: the state is in place before any code runs.
constinit FrameState Frame = LoadedFrame;
