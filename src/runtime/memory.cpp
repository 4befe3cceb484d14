// SPDX-License-Identifier: MIT
#include "memory.h"

#include "memory_manager.h"
#include "runtime.h"
#include "runtime_errors.h"

[[gnu::noinline]] Double* NewZeroedDoubles(int32_t count) {
  constexpr int64_t MaxBytes = INT32_MAX;
  // The product is formed in 64 bits so it cannot wrap: 2^28 elements make 2^31 bytes, one over
  // the limit.
  if (count < 0 || int64_t(count) * int64_t(sizeof(Double)) > MaxBytes)
    EndWithRuntimeError(RangeCheckError, CallerAddress());
  if (count == 0) return nullptr;
  void* block = RequestBlock(size_t(count) * sizeof(Double));
  if (block == nullptr) EndWithRuntimeError(OutOfMemoryError, CallerAddress());
  return static_cast<Double*>(block);
}

[[gnu::noinline]] void ReleaseDoubles(Double* array) {
  // Null is what NewZeroedDoubles returns for an empty array; ReleaseBlock would refuse it.
  if (array != nullptr && !ReleaseBlock(array))
    EndWithRuntimeError(InvalidPointerError, CallerAddress());
}
