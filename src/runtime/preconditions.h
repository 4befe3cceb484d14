// SPDX-License-Identifier: MIT
// DIFFSWEEP_ASSERT(condition): a routine's precondition, checked in the
// trees built with DIFFSWEEP_ASSERTS (the sanitize tree, which runs the
// suite, and the two -O0 trees), where a broken one stops the process with
// the standard library's assert message.  Elsewhere, the release trees
// among them, the condition is compiled but never evaluated, and the
// program's code is what it would be without it.  Layout claims are
// static_assert, in every tree.
#pragma once

#if defined(DIFFSWEEP_ASSERTS)
#if defined(NDEBUG)
#error "DIFFSWEEP_ASSERTS needs the standard assert: build without NDEBUG"
#endif
#include <assert.h>
#define DIFFSWEEP_ASSERT(condition) assert(condition)
#else
#define DIFFSWEEP_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
