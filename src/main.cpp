// The program's entry: one run of the guard, ending with its exit code (run/program.h), or by
// the signal that ended the run.
#include <unistd.h>

#include <cstdlib>

#include "run/program.h"

int main() {
  const int exitCode = RunProgram();
  EndByRunSignal();
  return exitCode;
}

// The C++ runtime's handler for an exception that nothing catches, in place of its own, which
// names the exception's type through the runtime's name decoder: a sixth of the program file,
// which every run hashes to check its seal. A run never gets here unless the program is wrong.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static const char kText[] = "KX-SHW.EXE: an exception nothing caught\n";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  std::abort();
}
}  // namespace __gnu_cxx
