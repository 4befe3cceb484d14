#include "memory.h"

#include "../platform/os.h"
#include "runtime.h"

[[gnu::noinline]] Double* NewZeroedDoubles(int32_t count) {
  constexpr int64_t MaxBytes = INT32_MAX;
  if (count < 0 || int64_t(count) * int64_t(sizeof(Double)) > MaxBytes)
    EndWithRuntimeError(201, CallerAddress());
  if (count == 0) return nullptr;
  void* block = OsAllocateZeroed(std::size_t(count) * sizeof(Double));
  if (block == nullptr) EndWithRuntimeError(203, CallerAddress());
  return static_cast<Double*>(block);
}

[[gnu::noinline]] void ReleaseDoubles(Double* array) {
  if (array != nullptr && !OsRelease(array))
    EndWithRuntimeError(204, CallerAddress());
}
