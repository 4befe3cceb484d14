/* Counts the C library's heap calls in floor_counted, the floor with every
   malloc-family entry point wrapped at link time, and reports them at exit:
   what the static C library allocates for itself, with no program code. */
#include <stddef.h>
#include <unistd.h>

void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);

static long Mallocs, Callocs, Reallocs, Frees;

void* __wrap_malloc(size_t n) { ++Mallocs; return __real_malloc(n); }
void* __wrap_calloc(size_t c, size_t n) { ++Callocs; return __real_calloc(c, n); }
void* __wrap_realloc(void* p, size_t n) { ++Reallocs; return __real_realloc(p, n); }
void __wrap_free(void* p) {
  if (p) ++Frees;
  __real_free(p);
}

static size_t Put(char* at, const char* text, long value) {
  size_t n = 0;
  while (text[n]) { at[n] = text[n]; ++n; }
  char digits[24];
  int d = 0;
  do digits[d++] = (char)('0' + value % 10); while ((value /= 10) != 0);
  while (d > 0) at[n++] = digits[--d];
  return n;
}

__attribute__((destructor)) static void Report(void) {
  char line[160];
  size_t n = 0;
  n += Put(line + n, "libc_malloc=", Mallocs);
  n += Put(line + n, " libc_calloc=", Callocs);
  n += Put(line + n, " libc_realloc=", Reallocs);
  n += Put(line + n, " libc_free=", Frees);
  line[n++] = '\n';
  if (write(STDERR_FILENO, line, n) < 0) return;
}
