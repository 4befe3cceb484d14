#include "run_sweep.h"

int main() { MainBlock(); }
