#include "runtime.h"

uint16_t DefaultControlWord = StandardControlWord;

void ResetFpu() {
  // FNINIT discards pending exceptions and register contents, so a reset
  // inside a trap handler starts from a clean unit.
  asm volatile("fninit\n\tfldcw %0" : : "m"(DefaultControlWord));
}
