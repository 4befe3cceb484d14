// SPDX-License-Identifier: MIT
/* The process-start floor: a static C program that writes the table's
   1,738 bytes to standard output in one request and exits.  Everything
   diffsweep costs beyond this is its own work. */
#include <unistd.h>

#include "table_bytes.h"

int main(void) {
  return write(STDOUT_FILENO, TableBytes, sizeof TableBytes) ==
                 (ssize_t)sizeof TableBytes
             ? 0
             : 1;
}
