// One run of a guard's program, started directly with posix_spawn: the guard folder as
// working directory, the drive, the report file and the result codes in its environment,
// its standard output and error on pipes, its own process group (so that a signal reaches
// everything it started), and the signals kx-guard blocks set back to their defaults.
#pragma once

#include <sys/types.h>

#include <string>

struct ProgramRun {
  int folderFd;            // the guard folder
  std::string drive;       // KX_DRIVE_C
  std::string reportPath;  // KX_REPORT
  std::string keys;        // standard input; empty: /dev/null
};

struct Started {
  pid_t pid;
  int out;  // read ends, non-blocking
  int err;
};

// Throws std::system_error when the program cannot be started.
Started SpawnProgram(const ProgramRun& run);
