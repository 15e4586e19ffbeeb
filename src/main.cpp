// The program's entry: one run of the guard, ending with exit code 0 (1 only when a
// difference was found and the flag file could not be made).
#include "run/program.h"

int main() { return RunProgram(); }
