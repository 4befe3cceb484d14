// SPDX-License-Identifier: MIT
// GoogleTest's owner of a Windows handle, for its own Windows death-test
// code in the unit suites' sub-build, whose GoogleTest has no thread support
// (GTEST_IS_THREADSAFE=0, unit_suites_subbuild.cmake): GoogleTest declares
// and defines AutoHandle only where it is thread-safe, yet its death tests
// use it on Windows in any build.  Put ahead of GoogleTest's own sources
// alone; the suites' programs never see it.
#pragma once

#include <windows.h>

namespace testing::internal {

// Owns one handle and closes it when it is replaced or the owner ends;
// null and INVALID_HANDLE_VALUE stand for none.
class AutoHandle {
 public:
  typedef void* Handle;
  AutoHandle() = default;
  explicit AutoHandle(Handle handle) : handle_(handle) {}
  ~AutoHandle() { Reset(); }
  AutoHandle(const AutoHandle&) = delete;
  AutoHandle& operator=(const AutoHandle&) = delete;

  Handle Get() const { return handle_; }
  void Reset() { Reset(INVALID_HANDLE_VALUE); }
  void Reset(Handle handle) {
    if (handle != handle_ && IsCloseable()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  bool IsCloseable() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  Handle handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace testing::internal
