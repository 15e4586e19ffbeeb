// The program's entry: one run of the guard, ending with its exit code (run/program.h), or by
// the signal that ended the run.
#include "run/program.h"

int main() {
  const int exitCode = RunProgram();
  EndByRunSignal();
  return exitCode;
}
