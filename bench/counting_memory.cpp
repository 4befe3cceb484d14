// The memory layer of diffsweep_counted: the POSIX one, with every request
// counted.  The C library's allocation entry points are wrapped at link time
// (--wrap), so heap use that bypasses this layer shows up too, and the
// counts are written to standard error from the wrapped _exit, the one way
// the program ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);
void* __real_aligned_alloc(std::size_t, std::size_t);
int __real_posix_memalign(void**, std::size_t, std::size_t);
void* __real_memalign(std::size_t, std::size_t);
[[noreturn]] void __real__exit(int);
}

namespace {

struct Counts {
  long layerAllocations, layerReleases, layerLive, layerBytes, layerPeakLive;
  long malloc, calloc, realloc, free, aligned;
};
Counts Seen = {};

// Distinct request sizes of the layer and how often each came.
constexpr int MaxSizes = 16;
std::size_t Sizes[MaxSizes];
long SizeCounts[MaxSizes];
int SizeKinds = 0;

void CountSize(std::size_t bytes) {
  for (int i = 0; i < SizeKinds; ++i)
    if (Sizes[i] == bytes) {
      ++SizeCounts[i];
      return;
    }
  if (SizeKinds < MaxSizes) {
    Sizes[SizeKinds] = bytes;
    SizeCounts[SizeKinds++] = 1;
  }
}

// No stdio: it could allocate, and would be counted.
struct Line {
  char text[512];
  std::size_t length = 0;
  void Add(const char* s) {
    while (*s && length < sizeof text) text[length++] = *s++;
  }
  void Add(long v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    unsigned long m = negative ? 0ul - (unsigned long)v : (unsigned long)v;
    do digits[n++] = char('0' + m % 10); while ((m /= 10) != 0);
    if (negative) Add("-");
    while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  }
};

}  // namespace

void* OsAllocateZeroed(std::size_t bytes) {
  void* block = std::calloc(1, bytes);
  if (block != nullptr) {
    ++Seen.layerAllocations;
    Seen.layerBytes += long(bytes);
    if (++Seen.layerLive > Seen.layerPeakLive) Seen.layerPeakLive = Seen.layerLive;
    CountSize(bytes);
  }
  return block;
}

bool OsRelease(void* block) {
  ++Seen.layerReleases;
  --Seen.layerLive;
  std::free(block);
  return true;
}

extern "C" {

void* __wrap_malloc(std::size_t n) { ++Seen.malloc; return __real_malloc(n); }
void* __wrap_calloc(std::size_t c, std::size_t n) {
  ++Seen.calloc;
  return __real_calloc(c, n);
}
void* __wrap_realloc(void* p, std::size_t n) {
  ++Seen.realloc;
  return __real_realloc(p, n);
}
void __wrap_free(void* p) {
  if (p != nullptr) ++Seen.free;
  __real_free(p);
}
void* __wrap_aligned_alloc(std::size_t a, std::size_t n) {
  ++Seen.aligned;
  return __real_aligned_alloc(a, n);
}
int __wrap_posix_memalign(void** p, std::size_t a, std::size_t n) {
  ++Seen.aligned;
  return __real_posix_memalign(p, a, n);
}
void* __wrap_memalign(std::size_t a, std::size_t n) {
  ++Seen.aligned;
  return __real_memalign(a, n);
}

[[noreturn]] void __wrap__exit(int status) {
  Line line;
  line.Add("layer_allocations=");
  line.Add(Seen.layerAllocations);
  line.Add(" layer_releases=");
  line.Add(Seen.layerReleases);
  line.Add(" live_at_exit=");
  line.Add(Seen.layerLive);
  line.Add(" peak_live=");
  line.Add(Seen.layerPeakLive);
  line.Add(" bytes=");
  line.Add(Seen.layerBytes);
  line.Add(" sizes=");
  for (int i = 0; i < SizeKinds; ++i) {
    if (i) line.Add(",");
    line.Add(long(Sizes[i]));
    line.Add("x");
    line.Add(SizeCounts[i]);
  }
  line.Add(" libc_malloc=");
  line.Add(Seen.malloc);
  line.Add(" libc_calloc=");
  line.Add(Seen.calloc);
  line.Add(" libc_realloc=");
  line.Add(Seen.realloc);
  line.Add(" libc_free=");
  line.Add(Seen.free);
  line.Add(" libc_aligned=");
  line.Add(Seen.aligned);
  line.Add(" exit_status=");
  line.Add(long(status));
  line.Add("\n");
  const ssize_t ignored = write(STDERR_FILENO, line.text, line.length);
  (void)ignored;
  __real__exit(status);
}

}  // extern "C"
