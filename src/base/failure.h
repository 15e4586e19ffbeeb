// The failure every layer raises: a DOS-style failure code (1-255) and the operation that
// raised it. A failing operation never returns; it throws this, and run control's failure
// trap is the one place that catches it. It sits in the bottom layer so that all may throw it.
#pragma once

// Every DOS failure code the program raises or reports, by its DOS meaning.
enum class DosError : int {
  InvalidFunction = 5,
  OutOfMemory = 7,
  OutOfTextStorage = 14,
  NoFileOpen = 52,
  FileNotFound = 53,
  WrongFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  ReadPastEnd = 62,
  BadFilePosition = 63,
  BadFileName = 64,
  CannotCreate = 67,
  PermissionDenied = 70,
  PathFileAccess = 75,
  PathNotFound = 76,
};

constexpr int CodeOf(DosError error) { return static_cast<int>(error); }

struct Failure {
  int code;           // a DosError's number; kept an integer, as the trap reports it
  const char* where;  // the operation that raised it, such as "OpenForInput"

  bool Is(DosError error) const { return code == CodeOf(error); }
};

[[noreturn]] inline void RaiseFailure(DosError error, const char* where) {
  throw Failure{CodeOf(error), where};
}

// Thrown by the console when a signal (SIGINT, SIGTERM, SIGHUP) asks the run to end; run
// control ends the run as on every other path.
struct RunInterrupted {
  int signalNumber;
};
