// The program's entry: one run of the guard, always ending with exit code 0.
#include "run/program.h"

int main() { return RunProgram(); }
